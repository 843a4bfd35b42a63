// QuillBox's file channel, which reads text on its buffer as the bytes come, and the board's
// plain reader of the DOS text line rules give the same lines for the same bytes, and QuillBox's
// run takes the caller name the stages read from line 10 of DOOR.SYS.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "board/caller_name.hpp"
#include "board/dos_text.hpp"
#include "board/drop_file.hpp"
#include "board/two_programs.hpp"
#include "quillbox/platform/file_channel.hpp"
#include "support/fake_platform.hpp"

namespace quillbox::board {
namespace {

using namespace std::string_literals;

// Each call builds its own platform and channel, so no buffered bytes or end mark carry over from
// one text to the next.
std::vector<std::string> channel_lines(const std::string& bytes) {
    quillbox::testing::FakePlatform platform;
    platform.add_file("\\TEXT.TXT", bytes);
    FileChannel channel(platform);
    channel.open_for_reading(parse_dos_path("\\TEXT.TXT"));
    std::vector<std::string> lines;
    // The end is asked for before each read, so a text that is at its end from the start gives no
    // lines at all, not one empty line.
    while (!channel.at_end_of_text()) {
        lines.push_back(channel.read_line());
    }
    channel.close();
    return lines;
}

std::vector<std::string> reader_lines(const std::string& bytes) {
    // The largest size_t as the limit leaves it to the text itself to end the reading, as in
    // channel_lines.
    return dos_text_lines(bytes, std::numeric_limits<std::size_t>::max());
}

// Every text of up to six bytes made of a letter and the bytes the rules treat specially.
std::vector<std::string> short_texts() {
    // The length must be given: the literal holds a NUL, and without the 5 the string would stop
    // there and lose both the NUL and the \x1a.
    const std::string alphabet("A\r\n\0\x1a", 5);
    std::vector<std::string> texts{""};
    // Texts from index from up to to are those of the current length; each round adds all their
    // extensions by one byte. Six rounds give 1 + 5 + 25 + ... + 15,625 = 19,531 texts, the empty
    // one included.
    for (std::size_t from = 0, length = 0; length < 6; ++length) {
        // Fixed before the inner loop, because push_back makes texts grow while it is being
        // walked.
        const std::size_t to = texts.size();
        for (std::size_t at = from; at < to; ++at) {
            for (const char c : alphabet) {
                texts.push_back(texts[at] + c);
            }
        }
        from = to;
    }
    return texts;
}

TEST(TextLinesAgreement, TheChannelReadsEveryShortTextAsThePlainReaderDoes) {
    for (const std::string& text : short_texts()) {
        // ASSERT ends the test at the first difference instead of reporting thousands, and
        // PrintToString makes the control bytes readable.
        ASSERT_EQ(channel_lines(text), reader_lines(text)) << ::testing::PrintToString(text);
    }
}

TEST(TextLinesAgreement, AlsoWhereTheChannelsBufferIsRefilled) {
    // Lines cut at 32,767 characters, then the special bytes falling on the buffer's edge.
    const std::string long_line = std::string(longest_text_line + 100, 'x') + "\r\n";
    // The tail starts 0 to 3 bytes before the edge. With 2, the CR and NUL of "\r\0\n" are the
    // last bytes of one filling and the LF is the first of the next.
    for (std::size_t short_of_edge = 0; short_of_edge < 4; ++short_of_edge) {
        std::string front = long_line;
        // The subtraction is unsigned, so buffer_size must be at least long_line's size plus 3 or
        // the count would wrap around.
        front.append(FileChannel::buffer_size - short_of_edge - front.size(), 'y');
        for (const std::string& tail :
             {std::string("\r\n"), std::string("\r\0\n", 3), std::string("\r\0\0B", 4),
              std::string("\n\rC\r"), std::string("\x1a\r\n"), std::string("\r\0", 2)}) {
            const std::string text = front + tail + "LAST";
            SCOPED_TRACE(short_of_edge);
            SCOPED_TRACE(::testing::PrintToString(tail));
            EXPECT_EQ(channel_lines(text), reader_lines(text));
        }
    }
}

TEST(TextLinesAgreement, QuillBoxTakesTheCallerNameTheStagesReadOnLineTen) {
    const struct {
        const char* what;
        std::string door_sys;
    } cases[] = {
        {"CR LF", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\nJOHN SMITH\r\n11\r\n"},
        {"CR alone", "1\r2\r3\r4\r5\r6\r7\r8\r9\rJOHN SMITH\r"},
        {"no line end after the caller", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\nJOHN"},
        {"NULs", "1\r\0\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\nJO\0HN\r\n"s},
        {"an LF within line 4", "1\r\n2\r\n3\r\n4\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\nJOHN\r\n"},
        {"blanks kept", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n  JOHN SMITH \r\n"},
        {"Unix line ends", "1\n2\n3\n4\n5\n6\n7\n8\n9\nJOHN SMITH\n"},
        {"an end mark before line 10", "1\r\n2\r\n3\r\n4\r\n5\r\n\x1a\r\n7\r\n8\r\n9\r\nX\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = lines_to_caller_name(c.door_sys);
        // The empty caller name has no effect here, since door_sys replaces the whole drop file.
        const testing::QuillBoxOutcome quillbox =
            testing::run_quillbox({"C:\\FILES\\UPLOADS\\NEWGAME.ZIP",
                                   {"C:\\FILES\\UPLOADS\\"},
                                   "",
                                   refused_in_caller_names_on_posix,
                                   "Star Trader\r\n",
                                   c.door_sys});
        // The stages' own line count picks the expectation, so the table needs no expected names.
        // With too few lines QuillBox must start no second stage and report Error 62.
        if (lines.size() < caller_name_line) {
            EXPECT_EQ(quillbox.command, std::nullopt);
            EXPECT_NE(quillbox.console.find("Error 62"), std::string::npos) << quillbox.console;
        } else {
            // Only one area directory is listed, hence area 1; the last line read is the caller
            // name.
            EXPECT_EQ(quillbox.command, "QUILBX2 1 X " + lines.back());
        }
    }
}

}  // namespace
}  // namespace quillbox::board
