#include "stages/door_sys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "stages/text_lines.hpp"

namespace quillbox::stages {
namespace {

using namespace std::string_view_literals;

// Ten lines of a drop file, the caller on line 10, each followed by its own ending.
std::string drop_file(const std::vector<std::string>& endings, const std::string& caller) {
    std::string text;
    // Counts from 1 so that the numbers are those of the lines. The endings set the length: nine
    // of them give LINE1 to LINE9 and leave the caller out.
    for (std::size_t number = 1; number <= endings.size(); ++number) {
        text += (number == 10 ? caller : "LINE" + std::to_string(number)) + endings[number - 1];
    }
    return text;
}

std::vector<std::string> all(std::size_t count, const std::string& ending) {
    return std::vector<std::string>(count, ending);
}

struct Shape {
    const char* what;
    std::string bytes;
    // Empty when the caller name is taken; else a piece of the refusal's reason.
    std::string refused;
    // Line 10 as read, which the log names as the caller even when the run stops on it;
    // nothing without a tenth line.
    std::optional<std::string> caller;
};

TEST(DropFileCheck, JudgesTheShapesRealDropFilesCome) {
    std::vector<std::string> last_lf = all(31, "\r\n");
    last_lf.back() = "\n";
    std::vector<std::string> mixed = all(12, "\r\n");
    mixed[2] = "\n";
    std::vector<std::string> bare_cr_after_lf = all(12, "\r\n");
    bare_cr_after_lf[9] = "\n\r";
    std::vector<std::string> cr_only = all(10, "\r");
    const Shape shapes[] = {
        {"all CR LF", drop_file(all(10, "\r\n"), "JOHN SMITH"), "", "JOHN SMITH"},
        {"31 lines, a full drop file", drop_file(all(31, "\r\n"), "JOHN SMITH"), "", "JOHN SMITH"},
        {"only the last line ends in LF", drop_file(last_lf, "JOHN SMITH"), "", "JOHN SMITH"},
        {"CR alone ends lines too", drop_file(cr_only, "JOHN SMITH"), "", "JOHN SMITH"},
        {"a tenth line without an ending", drop_file(all(9, "\r\n"), "") + "JOHN SMITH", "",
         "JOHN SMITH"},
        {"all LF", drop_file(all(10, "\n"), "JOHN SMITH"), "has Unix line ends", std::nullopt},
        {"mixed: line 3 ends in LF", drop_file(mixed, "JOHN SMITH"),
         "line 3 holds an LF that ends no line", "LINE11"},
        {"an LF and a CR after line 10", drop_file(bare_cr_after_lf, "JOHN SMITH"),
         "line 10 holds an LF that ends no line", "JOHN SMITH\n\rLINE11"},
        {"nine lines", drop_file(all(9, "\r\n"), ""), "has 9 lines", std::nullopt},
        {"empty", "", "has 0 lines", std::nullopt},
        {"an end-of-file mark before line 10",
         drop_file(all(5, "\r\n"), "") + "\x1a" + drop_file(all(10, "\r\n"), "X"), "has 5 lines",
         std::nullopt},
        {"a vertical bar in the caller name", drop_file(all(10, "\r\n"), "JOHN|SMITH"),
         "line 10 of DOOR.SYS holds |", "JOHN|SMITH"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        const DropFileVerdict verdict = judge_drop_file(shape.bytes, "DOOR.SYS", "<>|");
        // Checked for both outcomes, since a refused file can still have a tenth line.
        EXPECT_EQ(verdict.caller_name, shape.caller);
        if (shape.refused.empty()) {
            ASSERT_TRUE(verdict.drop_file);
            EXPECT_FALSE(verdict.refusal);
            EXPECT_EQ(verdict.drop_file->caller_name(), "JOHN SMITH");
            // Ten even for the file of 31 lines, whose lone LF at the very end therefore does no
            // harm.
            EXPECT_EQ(verdict.drop_file->lines.size(), 10u);
        } else {
            ASSERT_TRUE(verdict.refusal);
            EXPECT_FALSE(verdict.drop_file);
            EXPECT_NE(verdict.refusal->reason.find(shape.refused), std::string::npos)
                << verdict.refusal->reason;
        }
    }
}

TEST(DropFileCheck, RefusesWhatTheInterpreterOnThisSystemWouldReadAsSyntax) {
    // Each name below holds one character that is in this set but not in "<>|", so the same file
    // is refused with the one and accepted with the other.
    const std::string windows = "<>|&^%\"\r\n";
    for (const char* caller : {"AT&T", "50%", "\"QUOTED\"", "UP^"}) {
        SCOPED_TRACE(caller);
        EXPECT_TRUE(judge_drop_file(drop_file(all(10, "\r\n"), caller), "D", windows).refusal);
        EXPECT_TRUE(judge_drop_file(drop_file(all(10, "\r\n"), caller), "D", "<>|").drop_file);
    }
}

TEST(DropFileCheck, KeepsTheFirstTenLinesAndNothingBelow) {
    std::string bytes = drop_file(all(31, "\r\n"), "JOHN SMITH");
    const DropFileVerdict verdict = judge_drop_file(bytes, "DOOR.SYS", "<>|");
    ASSERT_TRUE(verdict.drop_file);
    const std::string kept = verdict.drop_file->first_lines();
    EXPECT_EQ(kept, drop_file(all(10, "\r\n"), "JOHN SMITH"));
    EXPECT_EQ(kept.find("LINE14"), std::string::npos);
}

TEST(DropFileCopy, EndsEveryLineWithCrLfWhateverEndedItBefore) {
    // LF, CR LF and CR each count as one ending, and D gains the one it lacks. In the next case
    // the empty line survives and the last ending is not doubled; empty text gains nothing.
    EXPECT_EQ(with_dos_line_ends("A\nB\r\nC\rD"), "A\r\nB\r\nC\r\nD\r\n");
    EXPECT_EQ(with_dos_line_ends("A\n\nB\n"), "A\r\n\r\nB\r\n");
    EXPECT_EQ(with_dos_line_ends(""), "");
    // The same ten lines ending in LF are refused as they stand, and pass once converted.
    const DropFileVerdict verdict =
        judge_drop_file(with_dos_line_ends(drop_file(all(10, "\n"), "JOHN SMITH")), "D", "<>|");
    ASSERT_TRUE(verdict.drop_file);
    EXPECT_EQ(verdict.drop_file->caller_name(), "JOHN SMITH");
}

TEST(TextLines, ReadsAsQuillBoxReads) {
    EXPECT_TRUE(has_unix_line_ends("A\nB"));
    // The LF behind the end-of-file mark 0x1a is not looked at.
    EXPECT_FALSE(has_unix_line_ends("A\r\nB\r\n\x1a\n"));
    // The NUL between CR and LF is passed over, so the two still make a pair. The text needs the
    // sv suffix, since a plain literal would end at the NUL.
    EXPECT_FALSE(has_unix_line_ends("A\r\0\nB"sv));
    // Two already ends in CR LF and gains no second CR, while the NUL after Three is dropped.
    EXPECT_EQ(unix_to_dos_line_ends("One\nTwo\r\nThree\0\n"sv), "One\r\nTwo\r\nThree\r\n");
}

}  // namespace
}  // namespace quillbox::stages
