/*
 * Checks tidy_file_id, which turns the bytes of a FILE_ID.DIZ into lines that fit a QuillBox
 * listing, or hands them back untouched. A table pairs hand-written texts with their expected
 * bytes, one long line checks the parting at blanks, and 3000 generated texts are held against the
 * rules themselves. The table and the generated texts also send results through a second time,
 * since tidied bytes should need no more tidying. A DESC.SDI line, where there is one, goes in
 * with the call because it changes the width of the first line and the number of lines that fit.
 */
#include "stages/first_stage/tidy_file_id.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "board/dos_text.hpp"
#include "stages/code_page_437.hpp"

namespace quillbox::stages {
namespace {

// The lines as a DOS text, each ended by CR LF.
std::string dos(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// Words of nine characters each, numbered from `first`, one blank between two: a line of n
// words is 10n - 1 characters long.
std::string words(int first, int count) {
    std::string text;
    for (int number = first; number < first + count; ++number) {
        if (!text.empty()) {
            text += ' ';
        }
        // A 'w', two digits and six letters make nine characters, as in w07oooooo, as long as the
        // numbers stay below 100. Six words are then 59 characters, which fits a width of 60, and
        // seven are 69, which fits 72 where eight with 79 do not.
        text += 'w' + std::to_string(number / 10) + std::to_string(number % 10) + "oooooo";
    }
    return text;
}

// Lines "Line 1" to "Line <last>".
std::vector<std::string> numbered_lines(int first, int last) {
    std::vector<std::string> lines;
    for (int number = first; number <= last; ++number) {
        lines.push_back("Line " + std::to_string(number));
    }
    return lines;
}

// Takes its lines by value, so the mark goes onto a copy and the result can be passed straight to
// dos. The mark takes up a line itself: 14 lines and the mark fill a listing of 15.
std::vector<std::string> with_mark(std::vector<std::string> lines) {
    lines.emplace_back(more_in_file_id);
    return lines;
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int count = 0; count < times; ++count) {
        text += piece;
    }
    return text;
}

TEST(TidyFileId, MakesEachRuleOfTheListingHold) {
    const std::optional<std::string> no_desc_sdi;
    // This line cannot read as UTF-8: 0xdb would open a two-byte character and needs a byte from
    // 0x80 to 0xbf after it, but another 0xdb follows. One such line keeps a whole text from being
    // converted, which a case below relies on.
    const std::string art_line = "\xdb\xdb\xdb\xb1\xb1 Caf\x82 \xc9\xcd\xcd\xbb";
    // Each piece is four bytes in UTF-8 but two in code page 437. The 160 bytes become 80, and 79
    // once the blank at the end goes, which is still over 72; the expected line is 39 pieces and
    // one last box character.
    const std::string long_box_line = repeated("\xe2\x95\x90 ", 40);
    struct Case {
        const char* what;
        std::optional<std::string> desc_sdi_line;
        std::string file_id;
        // Nothing when the bytes stay as they are.
        std::optional<std::string> tidied;
    };
    const Case cases[] = {
        {"nothing to tidy", no_desc_sdi, dos({"Star Trader", "", "  by J. Smith"}), std::nullopt},
        {"what QuillBox passes over stays, when nothing else changes", no_desc_sdi,
         std::string("One\r\n\0Two\r\n\x1a junk\t \r\n", 21), std::nullopt},
        {"a last line without its line end", no_desc_sdi, "One\r\nTwo", std::nullopt},
        {"no text at all", no_desc_sdi, "", std::nullopt},

        {"blanks at the ends of lines", no_desc_sdi, dos({"One  ", "Two \t", "   "}),
         dos({"One", "Two"})},
        {"tabs to the next column of eight", no_desc_sdi, dos({"a\tb", "abcdefgh\tc", "\tx\t\ty"}),
         dos({"a       b", "abcdefgh        c", "        x               y"})},
        {"colour sequences", no_desc_sdi, dos({"\x1b[1;33mGold\x1b[0m text\x1b[m"}),
         dos({"Gold text"})},
        {"a cursor moved forward leaves its blanks", no_desc_sdi,
         dos({"A\x1b[5"
              "CB\x1b[C"
              "C\x1b[0"
              "CD",
              "\xdb\x1b[100"
              "C\xdb"}),
         dos({"A     B C D", "\xdb" + std::string(80, ' ') + "\xdb"})},
        {"other ESC sequences, and one cut short", no_desc_sdi,
         dos({"\x1b(BPlain\x1bM \x1b[2J\x1b[?25lsee", "Cut\x1b[12", "\x1b"}),
         dos({"Plain see", "Cut"})},
        {"blank lines in front and at the end, runs of them", no_desc_sdi,
         dos({"", "  ", "One", "", "\t", "", "Two", "", "Three", "", ""}),
         dos({"One", "", "Two", "", "Three"})},
        {"a text of blank lines", no_desc_sdi, dos({"", " ", ""}), ""},
        {"an LF that ends no line for QuillBox", no_desc_sdi, "One\nTwo\n\rThree\r\n",
         dos({"One", "Two", "Three"})},

        {"UTF-8 letters and box lines become code page 437", no_desc_sdi,
         dos({"\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 Caf\xc3\xa9", "\xe2\x96\x91 \xe2\x82\xac 5"}),
         dos({"\xc9\xcd\xbb Caf\x82", "\xb0 ? 5"})},
        {"UTF-8 that QuillBox would cut inside a character", no_desc_sdi,
         dos({"Title", "x" + repeated("\xc3\xa9", 40)}),
         dos({"Title", "x" + repeated("\x82", 40)})},
        {"UTF-8 is told without the ESC sequences in it", no_desc_sdi,
         dos({"\x1b[1mCaf\xc3\x1b[0m\xa9"}), dos({"Caf\x82"})},
        {"a byte-order mark in front", no_desc_sdi, "\xef\xbb\xbfHello\r\n", dos({"Hello"})},
        {"code page 437 art keeps its bytes", no_desc_sdi, dos({art_line, art_line + " \t"}),
         dos({art_line, art_line})},
        {"a line of 437 art is not taken for UTF-8 because another is", no_desc_sdi,
         dos({"Caf\xc3\xa9", art_line}), std::nullopt},

        {"line 1 parted to 60, the others to 72", no_desc_sdi, dos({words(1, 25)}),
         dos({words(1, 6), words(7, 7), words(14, 7), words(21, 5)})},
        {"beside DESC.SDI the first line is parted to 72", std::string("Described"),
         dos({words(1, 25)}), dos({words(1, 7), words(8, 7), words(15, 7), words(22, 4)})},
        {"further pieces keep the indent, the blanks between words stay", no_desc_sdi,
         dos({"Title", "  " + words(1, 3) + "   " + words(4, 7)}),
         dos({"Title", "  " + words(1, 3) + "   " + words(4, 3), "  " + words(7, 4)})},
        {"a word longer than the room stands alone for QuillBox to cut", no_desc_sdi,
         dos({"Title", "see " + std::string(80, 'u') + " end", std::string(80, '=')}),
         dos({"Title", "see", std::string(80, 'u'), "end", std::string(80, '=')})},
        {"a line of one word longer than the room", no_desc_sdi,
         dos({std::string(80, '='), "  " + std::string(80, '-')}), std::nullopt},
        {"an indent the first word does not fit beside goes", no_desc_sdi,
         dos({std::string(58, ' ') + std::string(30, 'v') + " w"}),
         dos({std::string(30, 'v') + " w"})},
        {"code page 437 prose is parted too", no_desc_sdi, dos({"Title", repeated("Caf\x82 ", 20)}),
         dos({"Title", repeated("Caf\x82 ", 13) + "Caf\x82", repeated("Caf\x82 ", 5) + "Caf\x82"})},
        {"a line that draws keeps its columns for QuillBox to cut", no_desc_sdi,
         dos({"Title", long_box_line}), dos({"Title", repeated("\xcd ", 39) + "\xcd"})},

        {"exactly as many lines as fit", no_desc_sdi, dos(numbered_lines(1, 15)), std::nullopt},
        {"more lines than fit end with the mark", no_desc_sdi, dos(numbered_lines(1, 20)),
         dos(with_mark(numbered_lines(1, 14)))},
        {"beside DESC.SDI and its separator, two lines fewer fit", std::string("Described"),
         dos(numbered_lines(1, 14)), dos(with_mark(numbered_lines(1, 12)))},
        {"a first line QuillBox drops for the DESC.SDI line it repeats", std::string("Line 1"),
         dos(numbered_lines(1, 16)), dos(with_mark(numbered_lines(1, 14)))},
        {"lines parted count toward what fits", no_desc_sdi,
         dos({words(1, 25), "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten",
              "Eleven", "Twelve", "Thirteen"}),
         dos({words(1, 6), words(7, 7), words(14, 7), words(21, 5), "Two", "Three", "Four", "Five",
              "Six", "Seven", "Eight", "Nine", "Ten", "Eleven", std::string(more_in_file_id)})},

        {"a first line the DESC.SDI line repeats stays as it is", std::string("Space game\t "),
         dos({"Space game\t ", "", "More  "}), dos({"Space game\t ", "More"})},
        {"the same as the DESC.SDI line once tidied, so two more lines fit",
         std::string("Space game"), dos({"Space game  ", "", "Line 2"}),
         dos({"Space game", "Line 2"})},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const TidiedFileId tidied = tidy_file_id(each.file_id, each.desc_sdi_line);
        // An empty string in tidied is a change too, to no text at all, as with the text of blank
        // lines. Only nullopt says that the input comes back byte for byte, which value_or then
        // compares.
        EXPECT_EQ(tidied.changed, each.tidied.has_value());
        EXPECT_EQ(tidied.bytes, each.tidied.value_or(each.file_id));

        // Tidied once, nothing is left to tidy.
        const TidiedFileId again = tidy_file_id(tidied.bytes, each.desc_sdi_line);
        EXPECT_FALSE(again.changed);
        EXPECT_EQ(again.bytes, tidied.bytes);
    }
}

// Puts the parted lines together again with one blank between two and compares the outcome with
// the input, so a word lost, doubled or cut shows up wherever the lines broke. That works because
// the text has single blanks between its words and none at its ends.
TEST(TidyFileId, NoLineIsLongerThanQuillBoxKeepsUnlessItDraws) {
    // A one-line FILE_ID.DIZ of 252 bytes, as some archives carry.
    const std::string one_line =
        "This program lets you trade between the stars, build a fleet of your own, fight the "
        "pirates of the outer rim and retire rich, all from the comfort of your favourite BBS "
        "door; it needs DOS 3.3 or later, 512 KB of memory, and a modem for the game of two.";
    ASSERT_EQ(one_line.size(), 252u);
    for (const std::optional<std::string>& desc_sdi_line :
         {std::optional<std::string>(), std::optional<std::string>("Star Trader")}) {
        const TidiedFileId tidied = tidy_file_id(one_line, desc_sdi_line);
        ASSERT_TRUE(tidied.changed);
        std::string joined;
        std::size_t first_width = desc_sdi_line ? 72 : 60;
        std::size_t start = 0;
        // Walks from one CR LF to the next, with start just behind the last one found. Start is 0
        // for the first line alone, which is how the narrower first width is chosen below.
        for (std::size_t end = tidied.bytes.find("\r\n"); end != std::string::npos;
             end = tidied.bytes.find("\r\n", start)) {
            const std::string line = tidied.bytes.substr(start, end - start);
            EXPECT_LE(line.size(), start == 0 ? first_width : 72u) << line;
            EXPECT_FALSE(line.empty() || line.front() == ' ' || line.back() == ' ') << line;
            joined += (joined.empty() ? "" : " ") + line;
            start = end + 2;
        }
        // The walk stops behind the last CR LF, so this holds only if the tidied text ends with
        // one, although the input has no line end at all.
        EXPECT_EQ(start, tidied.bytes.size());
        // Parted at blanks only: nothing of the text is lost.
        EXPECT_EQ(joined, one_line);
    }
}

// Texts of bytes a FILE_ID.DIZ is made of, the ones the rules look at many times over.
std::string some_file_id(std::mt19937& random) {
    // The pieces are small enough to meet by chance: ESC [, 5 and C make a cursor movement, while
    // a lone 0xc3 is a UTF-8 character cut short. The 70 letters are too long for a first line of
    // 60 but fit 72. The NUL needs the counted constructor, since a plain literal would give an
    // empty string.
    static const std::vector<std::string> pieces = {"word",
                                                    "a",
                                                    " ",
                                                    "  ",
                                                    "\t",
                                                    "\r\n",
                                                    "\r\n\r\n",
                                                    "\n",
                                                    "\r",
                                                    std::string(1, '\0'),
                                                    "\x1a",
                                                    "\x1b",
                                                    "\x1b[",
                                                    "[",
                                                    "5",
                                                    "C",
                                                    "m",
                                                    ";",
                                                    "\xdb",
                                                    "\x82",
                                                    "\xc3\xa9",
                                                    "\xe2\x95\x90",
                                                    "\xf0\x9f\x98\x80",
                                                    "\xc3",
                                                    std::string(70, 'x'),
                                                    "Line 1"};
    // Both bounds of this distribution are included, hence the size less one; the size itself
    // would index past the end. A length of 0 is drawn as well and gives an empty text.
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 400);
    std::string text;
    for (int count = length(random); count > 0; --count) {
        text += pieces[piece(random)];
    }
    return text;
}

TEST(TidyFileId, AnyBytesComeOutWithinTheListingsRules) {
    // The fixed seed gives the engine the same numbers in each run, so a failing round comes back
    // on the same standard library. The trace prints the text itself for use elsewhere.
    std::mt19937 random(20261224);
    for (int round = 0; round < 3000; ++round) {
        const std::string file_id = some_file_id(random);
        const std::optional<std::string> desc_sdi_line =
            round % 3 == 0 ? std::optional<std::string>("Line 1") : std::nullopt;
        SCOPED_TRACE(testing::PrintToString(file_id));
        const TidiedFileId tidied = tidy_file_id(file_id, desc_sdi_line);
        // Tidied once, nothing is left to tidy; unless what made the text no UTF-8 was left
        // out, and code page 437 bytes happen to read as UTF-8 then.
        if (!utf8_as_code_page_437(tidied.bytes) ||
            std::all_of(tidied.bytes.begin(), tidied.bytes.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            // Plain ASCII is valid UTF-8 and reads the same in code page 437, so it is checked
            // here as well although utf8_as_code_page_437 may accept it.
            ASSERT_FALSE(tidy_file_id(tidied.bytes, desc_sdi_line).changed);
        }
        // Unchanged bytes are compared with the input and go no further; the rules below are
        // applied to changed texts.
        if (!tidied.changed) {
            ASSERT_EQ(tidied.bytes, file_id);
            continue;
        }
        const std::vector<std::string> lines = board::dos_text_lines(tidied.bytes, 100);
        // Fifteen is the widest limit of all the cases. A DESC.SDI line that the text does not
        // repeat leaves room for 13, which the table checks.
        ASSERT_LE(lines.size(), 15u);
        for (std::size_t at = 0; at < lines.size(); ++at) {
            const std::string& line = lines[at];
            // QuillBox drops a first line the DESC.SDI line repeats, and takes it as it was.
            if (at == 0 && desc_sdi_line && line.starts_with(*desc_sdi_line)) {
                continue;
            }
            ASSERT_EQ(line.find_first_of("\t\x1b\r\n"), std::string::npos) << line;
            ASSERT_FALSE(line.ends_with(' ')) << line;
            // An empty line may stand only between two lines with text. The test for the first
            // line comes before the look at lines[at - 1], which would otherwise read in front of
            // the vector.
            ASSERT_FALSE(line.empty() &&
                         (at == 0 || at + 1 == lines.size() || lines[at - 1].empty()));
            const std::size_t width = at == 0 && !desc_sdi_line ? 60 : 72;
            // Bytes 0xb0 to 0xdf count as drawing here. The cast matters where char is signed:
            // 0xdb would be negative there and fail the first comparison.
            const bool draws = std::any_of(line.begin(), line.end(), [](char c) {
                return static_cast<unsigned char>(c) >= 0xb0 &&
                       static_cast<unsigned char>(c) <= 0xdf;
            });
            // Looks for a blank behind the first character that is none, so an indent does not
            // count. Two blanks and a run of dashes are one word, "a b" is two, and an empty line
            // passes as one word.
            const bool one_word = line.find(' ', line.find_first_not_of(' ')) == std::string::npos;
            // A line may be too wide for two reasons only: parting it would break a drawing, or it
            // holds no blank to part it at.
            ASSERT_TRUE(line.size() <= width || draws || one_word) << line;
        }
    }
}

}  // namespace
}  // namespace quillbox::stages
