/*
 * Feeds byte strings to the reader that splits DOS text into lines. A CR ends a line and takes a
 * following LF with it, unless a stray LF came just before; a lone LF stays in the text, NULs are
 * dropped, and byte 0x1A ends the text. Most cases go through dos_text_lines with a line limit,
 * and one steps a DosTextReader by hand.
 */
#include "board/dos_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillbox::board {
namespace {

using namespace std::string_view_literals;
using Lines = std::vector<std::string>;

TEST(DosTextReader, ReadsAsQuillBoxReads) {
    const struct {
        const char* what;
        // The sv suffix keeps a literal's full length; without it the view would stop at the first
        // NUL.
        std::string_view bytes;
        Lines lines;
    } cases[] = {
        {"CR LF, a NUL, CR alone, a stray LF, the end mark",
         "A\r\nB\0C\rD\nE\x1aZ\r\n"sv,
         {"A", "BC", "D\nE"}},
        {"a last line without an end", "A\r\nB", {"A", "B"}},
        {"NULs between a CR and its LF", "A\r\0\0\nB\r\n"sv, {"A", "B"}},
        {"NULs after a CR with no LF behind are a line", "A\r\0"sv, {"A", ""}},
        {"a CR right after a stray LF is text", "A\n\rB\rC", {"A\n\rB", "C"}},
        {"a NUL does not part a stray LF from its CR", "A\n\0\rB\r"sv, {"A\n\rB"}},
        {"empty lines", "\r\n\r\r\n", {"", "", ""}},
        {"the end mark first",
         "\x1a"
         "A\r\n",
         {}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dos_text_lines(c.bytes, 100), c.lines);
    }
    EXPECT_EQ(dos_text_lines("A\r\nB\r\nC\r\n", 2), (Lines{"A", "B"}));
}

TEST(DosTextReader, CutsALongLineAndReadsOnAfterIt) {
    const std::string long_line(longest_text_line + 5, 'x');
    const Lines lines = dos_text_lines(long_line + "\r\nNEXT\r\n", 10);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(longest_text_line, 'x'));
    EXPECT_EQ(lines[1], "NEXT");
}

TEST(DosTextReader, SaysWhereTheTextEnds) {
    // The literal is split because B is a hex digit and would otherwise join the \x1a escape.
    DosTextReader reader(
        "A\r\n\x1a"
        "B\r\n");
    EXPECT_FALSE(reader.at_end());
    EXPECT_EQ(reader.next_line(), "A");
    EXPECT_TRUE(reader.at_end());
    EXPECT_EQ(reader.next_line(), std::nullopt);
}

}  // namespace
}  // namespace quillbox::board
