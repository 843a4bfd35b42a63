/*
 * Runs the whole program against a fake platform and checks how DESC.SDI and FILE_ID.DIZ become
 * the description lines of QUILLBOX.TMP. A test prepares node 3, adds or withholds the two files,
 * arranges failures where it needs them and only then starts the run. The outcome is read back
 * from the fake: exit code, console bytes, the hand-off as the interpreter found it and the
 * command it was given. The small line builders let the tables state expected text as ranges, such
 * as file_id(1, 15).
 */
#include "quillbox/describe/description.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fake_platform.hpp"
#include "support/node_files.hpp"

namespace quillbox {
namespace {

using testing::closing_banner;
using testing::FakePlatform;
using testing::hand_off_at_start;
using testing::in_node3;
using testing::prepare_node3;
using testing::run_on;
using testing::text_lines;
using Lines = std::vector<std::string>;

const std::string file_id_path = in_node3("FILE_ID.DIZ");
const std::string desc_sdi_path = in_node3("DESC.SDI");

// Both ends are included, so 2 to 13 gives twelve lines; a start above the end gives none.
Lines numbered(const std::string& prefix, int from, int to) {
    Lines lines;
    for (int k = from; k <= to; ++k) {
        lines.push_back(prefix + std::to_string(k));
    }
    return lines;
}

Lines file_id(int from, int to) {
    return numbered("FILE_ID LINE ", from, to);
}
Lines desc_sdi(int from, int to) {
    return numbered("DESC.SDI LINE ", from, to);
}

// The left list is taken by value, so the caller's own list stays unchanged. One-line operands are
// spelled Lines{first} because a bare brace list cannot stand beside +.
Lines operator+(Lines front, const Lines& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// QUILLBOX.TMP for NEWGAME.ZIP: the name padded to 13 columns in front of the first line,
// 13 blanks in front of every later one.
std::string listing_of(const Lines& lines) {
    // With no lines the result is the bare name without a line end, as the case where neither file
    // has a line expects.
    std::string bytes = "NEWGAME.ZIP";
    for (std::size_t k = 0; k < lines.size(); ++k) {
        bytes += (k == 0 ? "  " : "             ") + lines[k] + "\r\n";
    }
    return bytes;
}

// A missing value leaves the file out, while an empty string creates it with no bytes. The
// difference matters: an empty FILE_ID.DIZ cuts DESC.SDI down to its first line, an absent one
// lets up to 15 lines through.
void add_description_files(FakePlatform& platform, const std::optional<std::string>& sdi,
                           const std::optional<std::string>& diz) {
    if (sdi) {
        platform.add_file(desc_sdi_path, *sdi);
    }
    if (diz) {
        platform.add_file(file_id_path, *diz);
    }
}

TEST(Description, MergesDescSdiAndFileIdDiz) {
    const std::string first = desc_sdi(1, 1)[0];
    // Exactly as long as the compared part, so the tails added to it start at character 73 and
    // must not make the first lines differ.
    const std::string wide(72, 'W');
    // Lies between the two widths, 60 and 72. Against its own first 60 characters it counts as
    // different, yet both are listed as the same 60; comparing after the cut would merge them.
    const std::string seventy(70, 'S');
    // Longer than both widths, so one case shows the first line cut to 60 and the later ones to
    // 72.
    const std::string a80(80, 'A'), b80(80, 'B'), c80(80, 'C');
    const struct {
        const char* name;
        std::optional<std::string> sdi;
        std::optional<std::string> diz;
        Lines lines;
        // "/E" goes with a listing of more than one line, the separator included, and "X" with one
        // line or none.
        const char* flag;
    } cases[] = {
        {"FILE_ID.DIZ alone", std::nullopt, text_lines(file_id(1, 3)), file_id(1, 3), "/E"},
        {"FILE_ID.DIZ alone, one line", std::nullopt, text_lines(file_id(1, 1)), file_id(1, 1),
         "X"},
        {"FILE_ID.DIZ alone, over 15 lines", std::nullopt, text_lines(file_id(1, 20)),
         file_id(1, 15), "/E"},
        {"DESC.SDI alone", text_lines(desc_sdi(1, 4)), std::nullopt, desc_sdi(1, 4), "/E"},
        {"DESC.SDI alone, over 15 lines", text_lines(desc_sdi(1, 20)), std::nullopt,
         desc_sdi(1, 15), "/E"},
        {"FILE_ID.DIZ empty", text_lines(desc_sdi(1, 3)), "", desc_sdi(1, 1), "X"},
        {"same first line kept once", text_lines(desc_sdi(1, 3)),
         text_lines(Lines{first} + file_id(2, 20)), Lines{first} + file_id(2, 15), "/E"},
        {"same in the first 72 characters", text_lines({wide + "SDI TAIL"}),
         text_lines(Lines{wide + "DIZ TAIL"} + file_id(2, 3)),
         Lines{wide.substr(0, 60)} + file_id(2, 3), "/E"},
        {"differ in case", text_lines(desc_sdi(1, 3)),
         text_lines(Lines{"desc.sdi line 1"} + file_id(2, 20)),
         Lines{first, "---", "desc.sdi line 1"} + file_id(2, 13), "/E"},
        {"differ by a trailing blank",
         text_lines({first}),
         text_lines({first + " "}),
         {first, "---", first + " "},
         "/E"},
        {"compared before the cut to 60",
         text_lines({seventy}),
         text_lines({seventy.substr(0, 60)}),
         {seventy.substr(0, 60), "---", seventy.substr(0, 60)},
         "/E"},
        {"lines cut to 72, the first to 60",
         std::nullopt,
         text_lines({a80, b80, c80}),
         {a80.substr(0, 60), b80.substr(0, 72), c80.substr(0, 72)},
         "/E"},
        {"neither file has a line", "", "", {}, "X"},
        {"empty DESC.SDI counts as absent", "", text_lines(file_id(1, 20)), file_id(1, 15), "/E"},
        {"DESC.SDI starting with 0x1A counts as absent",
         std::string("\x1a").append(text_lines(desc_sdi(1, 2))), text_lines(file_id(1, 2)),
         file_id(1, 2), "/E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        prepare_node3(platform);
        add_description_files(platform, c.sdi, c.diz);
        EXPECT_EQ(run_on(platform), 0);
        EXPECT_EQ(platform.console_bytes(), closing_banner);
        EXPECT_EQ(hand_off_at_start(platform), listing_of(c.lines));
        // Ends the test here if there was no start, since the next check indexes the first one.
        ASSERT_EQ(platform.interpreter_starts().size(), 1u);
        EXPECT_EQ(platform.interpreter_starts()[0].command,
                  "QUILBX2 2 " + std::string(c.flag) + " JOHN SMITH");
    }
}

// Both files exist, but one cannot be opened. The run must go on as if that file were missing, so
// with FILE_ID.DIZ refused all four DESC.SDI lines are listed and not just the first.
TEST(Description, RefusedProbeCountsAsAbsence) {
    const struct {
        const char* name;
        std::string refused_path;
        Lines lines;
    } cases[] = {
        {"FILE_ID.DIZ refused", file_id_path, desc_sdi(1, 4)},
        {"DESC.SDI refused", desc_sdi_path, file_id(1, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        prepare_node3(platform);
        add_description_files(platform, text_lines(desc_sdi(1, 4)), text_lines(file_id(1, 3)));
        platform.fail(
            {FakePlatform::Call::open_read, error_code::path_file_access_error, c.refused_path});
        EXPECT_EQ(run_on(platform), 0);
        EXPECT_EQ(platform.console_bytes(), closing_banner);
        EXPECT_EQ(hand_off_at_start(platform), listing_of(c.lines));
    }
}

// Having neither file and having both refused must look the same from outside: exit code 1, one
// message and no interpreter start.
TEST(Description, NoDescriptionFileEndsTheRun) {
    for (const bool present_but_refused : {false, true}) {
        SCOPED_TRACE(present_but_refused);
        FakePlatform platform;
        prepare_node3(platform);
        if (present_but_refused) {
            add_description_files(platform, "TEXT\r\n", "TEXT\r\n");
            platform.fail(
                {FakePlatform::Call::open_read, error_code::path_file_access_error, file_id_path});
            platform.fail(
                {FakePlatform::Call::open_read, error_code::path_file_access_error, desc_sdi_path});
        }
        EXPECT_EQ(run_on(platform), 1);
        EXPECT_EQ(platform.console_bytes(),
                  "Unable to open \\WC30\\WCWORK\\NODE3\\FILE_ID.DIZ or DESC.SDI\r\n" +
                      std::string(closing_banner));
        EXPECT_TRUE(platform.interpreter_starts().empty());
        // Nothing was opened for writing, so the run stopped before it began a hand-off file.
        EXPECT_EQ(platform.calls(FakePlatform::Call::open_write), 0);
    }
}

TEST(Description, ReadFailureLeavesTheOpenFile) {
    FakePlatform platform;
    prepare_node3(platform);
    add_description_files(platform, text_lines(desc_sdi(1, 2)), text_lines(file_id(1, 2)));
    // The open succeeds and the read fails. Unlike a refused open, this does not count as absence
    // but ends the run with 255.
    platform.fail({FakePlatform::Call::read, error_code::device_io_error, desc_sdi_path});
    EXPECT_EQ(run_on(platform), 255);
    EXPECT_EQ(platform.console_bytes(),
              "Error 57 (Device I/O error) in line 320 \r\n" + std::string(closing_banner));
    EXPECT_TRUE(platform.interpreter_starts().empty());
    // Only the file being read when the error struck stays behind; the other input files are gone
    // even though the run failed.
    EXPECT_TRUE(platform.has_file(desc_sdi_path));
    EXPECT_FALSE(platform.has_file(file_id_path));
    EXPECT_FALSE(platform.has_file(in_node3("FILEAREA.DAT")));
    EXPECT_FALSE(platform.has_file(in_node3("QUILLBOX.TMP")));
}

}  // namespace
}  // namespace quillbox
