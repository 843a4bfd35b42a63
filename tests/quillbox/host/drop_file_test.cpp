#include "quillbox/host/drop_file.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quillbox/platform/dos_path.hpp"
#include "support/fake_platform.hpp"
#include "support/node_files.hpp"

namespace quillbox {
namespace {

using namespace std::string_literals;
using testing::closing_banner;
using testing::door_sys;
using testing::FakePlatform;
using testing::in_node3;
using testing::prepare_node3;
using testing::run_on;

const std::string drop_file_path = in_node3("DOOR.SYS");

// A node 3 upload with a one-line description and this DOOR.SYS.
void prepare_with_drop_file(FakePlatform& platform, std::string drop_file) {
    prepare_node3(platform);
    platform.add_file(drop_file_path, std::move(drop_file));
    platform.add_file(in_node3("FILE_ID.DIZ"), "A GAME\r\n");
}

std::string nine_lines(std::string_view line_end) {
    std::string bytes;
    for (int line = 1; line <= 9; ++line) {
        bytes += "LINE" + std::to_string(line) + std::string(line_end);
    }
    return bytes;
}

TEST(CallerName, IsLineTenAsStored) {
    const struct {
        const char* name;
        std::string drop_file;
        std::optional<std::string> caller;
    } cases[] = {
        {"blanks kept", door_sys("  JOHN SMITH ") + "LINE11\r\nLINE12\r\n", "  JOHN SMITH "},
        {"empty line 10", door_sys("") + "LINE11\r\n", ""},
        {"exactly nine lines", nine_lines("\r\n"), std::nullopt},
        {"unterminated tenth line", nine_lines("\r\n") + "JANE DOE", "JANE DOE"},
        {"cut between CR and LF of line 10", nine_lines("\r\n") + "JANE DOE\r", "JANE DOE"},
        {"0x1A right after line 10", nine_lines("\r\n") + "JANE DOE\x1a" + "LINE11\r\n",
         "JANE DOE"},
        {"0x1A before line 10", "LINE1\r\nLINE2\r\n\x1a" + door_sys("JANE DOE"), std::nullopt},
        {"LF-only line ends stay in the text", nine_lines("\n") + "JANE DOE\n" + "LINE11\n",
         std::nullopt},
        {"empty file", "", std::nullopt},
        {"CR-only line ends", nine_lines("\r") + "JANE DOE\r", "JANE DOE"},
        {"stray LF inside a line", "LINE1\nMORE\r\n" + door_sys("JANE\nDOE").substr(7),
         "JANE\nDOE"},
        {"CR right after a stray LF", "LINE1\n\rMORE\r\n" + door_sys("JANE\n\rDOE").substr(7),
         "JANE\n\rDOE"},
        {"NUL dropped", door_sys("JA\0NE DOE"s), "JANE DOE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        prepare_with_drop_file(platform, c.drop_file);
        const int exit_code = run_on(platform);
        if (c.caller) {
            EXPECT_EQ(exit_code, 0);
            EXPECT_EQ(platform.console_bytes(), closing_banner);
            ASSERT_EQ(platform.interpreter_starts().size(), 1u);
            EXPECT_EQ(platform.interpreter_starts()[0].command, "QUILBX2 2 X " + *c.caller);
        } else {
            EXPECT_EQ(exit_code, 255);
            EXPECT_EQ(
                platform.console_bytes(),
                "Error 62 (Input past end of file) in line 210 \r\n" + std::string(closing_banner));
            EXPECT_TRUE(platform.interpreter_starts().empty());
        }
        ASSERT_TRUE(platform.has_file(drop_file_path));
        EXPECT_EQ(platform.file(drop_file_path), c.drop_file);
    }
}

TEST(CallerName, DropFileFailures) {
    const struct {
        const char* name;
        std::optional<FakePlatform::Fault> fault;
        std::string report;
        int exit_code;
    } cases[] = {
        {"missing", std::nullopt, "ERROR: Unable to open \\WC30\\WCWORK\\NODE3\\DOOR.SYS\r\n", 2},
        {"open refused",
         FakePlatform::Fault{FakePlatform::Call::open_read, error_code::path_file_access_error,
                             drop_file_path},
         "ERROR: Unable to open \\WC30\\WCWORK\\NODE3\\DOOR.SYS\r\n", 2},
        {"read refused",
         FakePlatform::Fault{FakePlatform::Call::read, error_code::device_io_error, drop_file_path},
         "Error 57 (Device I/O error) in line 210 \r\n", 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        prepare_with_drop_file(platform, door_sys("JOHN SMITH"));
        if (c.fault) {
            platform.fail(*c.fault);
        } else {
            platform.remove(parse_dos_path(drop_file_path));
        }
        EXPECT_EQ(run_on(platform), c.exit_code);
        EXPECT_EQ(platform.console_bytes(), c.report + std::string(closing_banner));
        EXPECT_TRUE(platform.interpreter_starts().empty());
    }
}

}  // namespace
}  // namespace quillbox
