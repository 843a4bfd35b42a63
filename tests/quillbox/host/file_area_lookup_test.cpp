#include "quillbox/host/file_area_lookup.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board/file_area_record.hpp"
#include "quillbox/platform/dos_path.hpp"
#include "support/fake_platform.hpp"
#include "support/node_files.hpp"

namespace quillbox {
namespace {

using testing::closing_banner;
using testing::FakePlatform;
using testing::file_area_list;
using testing::file_area_record;
using testing::in_node3;
using testing::prepare_node3;
using testing::run_on;

const std::string uploads = "C:\\FILES\\UPLOADS\\";
const std::string file_area_path = in_node3("FILEAREA.DAT");

// A node 3 run of NEWGAME.ZIP from the given directory with a one-line description, so that
// a found area shows up as the number in the second-stage command.
void prepare_upload(FakePlatform& platform, const std::string& directory, std::string file_areas) {
    prepare_node3(platform);
    platform.tail = directory + "NEWGAME.ZIP";
    platform.add_file(file_area_path, std::move(file_areas));
    platform.add_file(in_node3("FILE_ID.DIZ"), "A GAME\r\n");
}

std::string command_for_area(int area) {
    return "QUILBX2 " + std::to_string(area) + " X JOHN SMITH";
}

std::string not_found_report(const std::string& lines) {
    return lines + "\r\n" + std::string(closing_banner);
}

// A directory of exactly this many characters that no list here holds.
std::string directory_of_length(std::size_t length) {
    return "C:\\" + std::string(length - 4, 'D') + "\\";
}

TEST(FileAreaSearch, RecordEdges) {
    const std::string own = file_area_record(17, uploads);
    const std::string other = file_area_record(15, "C:\\FILES\\OTHER\\");
    const std::string eof_directory = "C:\\" + std::string(22, 'U') + "\\";
    std::string eof_blocks = file_area_record(3, "D:\\");
    eof_blocks.replace(0, 31, std::string(31, '\x1a'));
    eof_blocks.replace(99, 204, std::string(204, '\x1a'));
    const std::string full_width = "C:\\" + std::string(63, 'W') + "\\";

    const struct {
        const char* name;
        std::string file_areas;
        std::string directory;
        std::optional<int> area;
    } cases[] = {
        {"exact multiple of the record size, match last", other + other + own, uploads, 3},
        {"empty file, empty directory", "", "", std::nullopt},
        {"shorter than a leading block, empty directory", std::string(30, '\0'), "", std::nullopt},
        {"partial record below 31 bytes is not examined", other + std::string(30, 'L'), "",
         std::nullopt},
        {"partial record of 31 bytes has the empty path", other + std::string(31, 'L'), "", 2},
        {"partial record cut after the path text", other + own.substr(0, 49), uploads, 2},
        {"length 0 gives the empty path", file_area_record(0, uploads), "", 1},
        {"length 0 does not match a directory", file_area_record(0, uploads) + own, uploads, 2},
        {"length 3 takes C:\\ only", file_area_record(3, "C:\\UPLOADS\\"), "C:\\", 1},
        {"length 3 misses the longer directory",
         file_area_record(3, "C:\\UPLOADS\\") + file_area_record(11, "C:\\UPLOADS\\"),
         "C:\\UPLOADS\\", 2},
        {"length 200 takes all 67 bytes with the filler", file_area_record(200, "C:\\UPLOADS\\"),
         "C:\\UPLOADS\\", std::nullopt},
        {"length 200 matches a full-width path", file_area_record(200, full_width), full_width, 1},
        {"lower-case stored path", file_area_record(17, "c:\\files\\uploads\\") + own, uploads, 2},
        {"missing trailing backslash", file_area_record(16, "C:\\FILES\\UPLOADS") + own, uploads,
         2},
        {"trailing blank", file_area_record(18, uploads + " ") + own, uploads, 2},
        {"duplicates, first wins", other + own + own, uploads, 2},
        {"0x1A is data, also as the length byte",
         eof_blocks + file_area_record(0x1a, eof_directory), eof_directory, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        prepare_upload(platform, c.directory, c.file_areas);
        const int exit_code = run_on(platform);
        if (c.area) {
            EXPECT_EQ(exit_code, 0);
            EXPECT_EQ(platform.console_bytes(), closing_banner);
            ASSERT_EQ(platform.interpreter_starts().size(), 1u);
            EXPECT_EQ(platform.interpreter_starts()[0].command, command_for_area(*c.area));
        } else {
            EXPECT_EQ(exit_code, 2);
            EXPECT_EQ(platform.console_bytes(),
                      not_found_report("No area for path " + c.directory + " found"));
            EXPECT_TRUE(platform.interpreter_starts().empty());
        }
    }
}

TEST(FileAreaSearch, RecordCutInsideItsPathTextReadsZerosNotBlanks) {
    // The upload path holds no backslash among its last 12 characters, so the upload
    // directory keeps the two blanks in front of the file name.
    const std::string directory = "C:\\UP\\  ";
    FakePlatform platform;
    prepare_upload(platform, "", file_area_record(8, "C:\\UP\\").substr(0, 38));
    platform.tail = directory + "ABCDEFGH.ZIP";
    EXPECT_EQ(run_on(platform), 2);
    EXPECT_EQ(platform.console_bytes(),
              not_found_report("No area for path " + directory + " found"));
}

TEST(FileAreaSearch, NotFoundMessageFollowsTheEightyColumnRule) {
    const std::string fits = directory_of_length(57);
    const std::string just_over = directory_of_length(58);
    const std::string filling = directory_of_length(63);
    const std::string too_long = directory_of_length(64);
    const struct {
        std::string directory;
        std::string message;
    } cases[] = {
        {fits, "No area for path " + fits + " found"},
        {just_over, "No area for path " + just_over + "\r\n found"},
        {filling, "No area for path " + filling + "\r\n found"},
        {too_long, "No area for path \r\n" + too_long + " found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory.size());
        FakePlatform platform;
        prepare_upload(platform, c.directory, file_area_list({uploads}));
        EXPECT_EQ(run_on(platform), 2);
        EXPECT_EQ(platform.console_bytes(), not_found_report(c.message));
    }
}

// That many records of another area, then the upload directory's.
std::string match_in_record(std::size_t records) {
    const std::string other = file_area_record(15, "C:\\FILES\\OTHER\\");
    std::string file_areas;
    file_areas.reserve(records * board::file_area_record_size);
    for (std::size_t k = 1; k < records; ++k) {
        file_areas += other;
    }
    return file_areas + file_area_record(17, uploads);
}

TEST(FileAreaSearch, LastAreaNumberBeforeTheLimit) {
    FakePlatform platform;
    prepare_upload(platform, uploads, match_in_record(32767));
    EXPECT_EQ(run_on(platform), 0);
    ASSERT_EQ(platform.interpreter_starts().size(), 1u);
    EXPECT_EQ(platform.interpreter_starts()[0].command, command_for_area(32767));
    // The file is read in large blocks, not a platform call per record or field.
    EXPECT_LT(platform.calls(FakePlatform::Call::read), 32767 / 100);
}

TEST(FileAreaSearch, MatchBeyondTheLimitOverflows) {
    FakePlatform platform;
    prepare_upload(platform, uploads, match_in_record(32768));
    EXPECT_EQ(run_on(platform), 255);
    EXPECT_EQ(platform.console_bytes(),
              "Error 6 (Overflow) in line 101 \r\n" + std::string(closing_banner));
    EXPECT_TRUE(platform.interpreter_starts().empty());
}

TEST(FileAreaSearch, ProbeFailureIsReportedAsUnopened) {
    const struct {
        const char* name;
        std::function<void(FakePlatform&)> setup;
    } cases[] = {
        {"file missing",
         [](FakePlatform& platform) {
             prepare_node3(platform);
             platform.remove(parse_dos_path(file_area_path));
         }},
        {"directory missing",
         [](FakePlatform& platform) {
             platform.tail = uploads + "NEWGAME.ZIP";
             platform.set_variable("WCNODEID", "3");
         }},
        {"open refused",
         [](FakePlatform& platform) {
             prepare_node3(platform);
             platform.fail(
                 {FakePlatform::Call::open_read, error_code::permission_denied, file_area_path});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        c.setup(platform);
        EXPECT_EQ(run_on(platform), 2);
        EXPECT_EQ(platform.console_bytes(),
                  "ERROR: Unable to open \\WC30\\WCWORK\\NODE3\\FILEAREA.DAT\r\n" +
                      std::string(closing_banner));
        EXPECT_FALSE(platform.has_file(file_area_path));
        EXPECT_TRUE(platform.interpreter_starts().empty());
    }
}

TEST(FileAreaSearch, RefusalWhileSearchingIsUnexpected) {
    const struct {
        const char* name;
        FakePlatform::Fault fault;
        bool file_held_at_the_end;
    } cases[] = {
        {"reopen refused",
         {FakePlatform::Call::open_read, error_code::permission_denied, file_area_path, 2},
         false},
        {"read refused",
         {FakePlatform::Call::read, error_code::permission_denied, file_area_path},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        prepare_upload(platform, uploads, file_area_list({uploads}));
        platform.fail(c.fault);
        EXPECT_EQ(run_on(platform), 255);
        EXPECT_EQ(platform.console_bytes(),
                  "Error 70 (Permission denied) in line 101 \r\n" + std::string(closing_banner));
        EXPECT_EQ(platform.has_file(file_area_path), c.file_held_at_the_end);
        EXPECT_TRUE(platform.interpreter_starts().empty());
    }
}

}  // namespace
}  // namespace quillbox
