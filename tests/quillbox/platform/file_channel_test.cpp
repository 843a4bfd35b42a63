/*
 * Checks FileChannel's text reading, raw reading, writing and hold on its file. Each test gives a
 * FakePlatform its files as byte strings, opens them through a channel and compares what comes
 * out, or the error code raised, with what is expected. The fake also counts read calls and open
 * handles and can run out of disk or refuse a call, which shows what the channel does with its
 * handle after a failure.
 */
#include "quillbox/platform/file_channel.hpp"

#include <gtest/gtest.h>

#include "quillbox/errors/raised_error.hpp"
#include "support/fake_platform.hpp"
#include "support/raised_code.hpp"

namespace quillbox {
namespace {

using testing::code_raised_by;
using testing::FakePlatform;

constexpr std::string_view file_path = "\\NODE\\FILE.TXT";

// Reads lines the way the program's readers do: while the end-of-file test finds more.
std::vector<std::string> all_lines(FileChannel& channel) {
    std::vector<std::string> lines;
    while (!channel.at_end_of_text()) {
        lines.push_back(channel.read_line());
    }
    return lines;
}

// A CR ends a line and takes an LF behind it along, while an LF alone stays in the line. A CR
// right after such a kept LF is data too, so "A\n\rB" is one line; after the LF of a CR LF pair it
// is a break again, so "A\r\n\rB" gives "A", "" and "B". NULs are dropped, and byte 0x1A ends the
// text.
TEST(TextLines, FollowTheLineEndRules) {
    const struct {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\rB", {"A", "B"}},
        {"A\nB\r\n", {"A\nB"}},
        {"A\n\rB\r\n", {"A\n\rB"}},
        {"A\n\n\rB\rC", {"A\n\n\rB", "C"}},
        {"A\r\n\rB", {"A", "", "B"}},
        {"A\r\r\n", {"A", ""}},
        {"A\r\n\r\n", {"A", ""}},
        {std::string("A\0B\r\n", 5), {"AB"}},
        {std::string("\0", 1), {""}},
        {std::string("A\n\0\rB", 5), {"A\n\rB"}},
        // NULs between a CR and its LF are dropped too; with no LF behind them they still
        // make a line of their own.
        {std::string("A\r\0\nB\r\n", 7), {"A", "B"}},
        {std::string("\r\0\0\n", 4), {""}},
        {std::string("A\r\0", 3), {"A", ""}},
        {std::string("A\r\0\x1a", 4), {"A", ""}},
        {std::string("A\r\0X", 4), {"A", "X"}},
        {std::string("A\r\0\r\n", 5), {"A", ""}},
        {"A\r\n\x1a", {"A"}},
        {"A\x1a"
         "B\r\n",
         {"A"}},
        {"\x1a"
         "A\r\n",
         {}},
        {"", {}},
        {"LAST", {"LAST"}},
        {"A,\"B\"\t C \r\n", {"A,\"B\"\t C "}},
        {"\xff\x80\r\n", {"\xff\x80"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        FakePlatform platform;
        platform.add_file(file_path, c.bytes);
        FileChannel channel(platform);
        channel.open_for_reading(parse_dos_path(file_path));
        EXPECT_EQ(all_lines(channel), c.lines);
        // Once the lines are used up, a further read must raise the error and leave the end test
        // true.
        EXPECT_EQ(code_raised_by([&] { channel.read_line(); }), error_code::input_past_end_of_file);
        EXPECT_TRUE(channel.at_end_of_text());
    }
}

// Ordinary bytes are passed over many at a time; a special byte ends the run wherever it
// stands among them, also behind control bytes and bytes above 0x7F that are no line break.
TEST(TextLines, SpecialBytesCountWhereverTheyStandInALongRun) {
    // The second filler holds the direct neighbours of 0x1A, namely 0x19 and 0x1B, and bytes with
    // the high bit set, which a search for special bytes could mistake for one.
    const std::string fillers[] = {"A", "\t\x19\x1b\x7f\x80\xff B"};
    const struct {
        char special;
        // The lines, with F for the filler bytes in front of the special one.
        std::vector<std::string> lines;
    } cases[] = {
        {'\r', {"F", "Z"}},
        {'\n', {"F\nZ"}},
        {'\0', {"FZ"}},
        {'\x1a', {"F"}},
    };
    for (const std::string& filler : fillers) {
        for (const auto& c : cases) {
            // Lengths 0 to 199 put the special byte at each of the first 200 offsets, so a search
            // that takes several bytes per step meets it at every position within a step.
            for (std::size_t length = 0; length < 200; ++length) {
                std::string run;
                while (run.size() < length) {
                    run += filler[run.size() % filler.size()];
                }
                SCOPED_TRACE(::testing::PrintToString(run + c.special));
                std::vector<std::string> expected;
                for (std::string line : c.lines) {
                    // Only the first F is replaced, and a line without one, such as "Z", stays as
                    // it is.
                    if (const auto f = line.find('F'); f != std::string::npos) {
                        line.replace(f, 1, run);
                    }
                    expected.push_back(line);
                }
                // This happens only for 0x1A at length 0: the mark is then the first byte, and a
                // text that ends before it begins has no lines, not one empty line.
                if (expected == std::vector<std::string>{""}) {
                    expected.clear();
                }
                FakePlatform platform;
                platform.add_file(file_path, run + c.special + "Z\r\n");
                FileChannel channel(platform);
                channel.open_for_reading(parse_dos_path(file_path));
                ASSERT_EQ(all_lines(channel), expected);
            }
        }
    }
}

TEST(TextLines, EndOfFileMarkStopsReadingForGood) {
    FakePlatform platform;
    // The literal is split behind \x1a because a hex escape takes in every hex digit that follows,
    // and B is one.
    platform.add_file(file_path,
                      "A\r\n\x1a"
                      "B\r\nC\r\n");
    FileChannel channel(platform);
    channel.open_for_reading(parse_dos_path(file_path));
    EXPECT_EQ(channel.read_line(), "A");
    // Repeated attempts show that neither the end test nor the failed read moves past the mark to
    // the lines B and C.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_TRUE(channel.at_end_of_text());
        EXPECT_EQ(code_raised_by([&] { channel.read_line(); }), error_code::input_past_end_of_file);
    }
}

TEST(TextLines, LongLinesAreCutAndTheNextLineStillFollows) {
    FakePlatform platform;
    platform.add_file(file_path, std::string(40000, 'x') + "\r\nNEXT\r\n");
    FileChannel channel(platform);
    channel.open_for_reading(parse_dos_path(file_path));
    // The line keeps its first 32767 characters. The other 7233 are thrown away and not returned
    // as a line of their own, so the next read gives "NEXT".
    EXPECT_EQ(channel.read_line(), std::string(32767, 'x'));
    EXPECT_EQ(channel.read_line(), "NEXT");
}

TEST(TextLines, AreReadThroughABufferAcrossItsBoundaries) {
    std::vector<std::string> lines;
    std::string bytes;
    // The number of dots changes from line to line, so the line ends fall at shifting distances
    // from the buffer's edges.
    for (int k = 0; k < 5000; ++k) {
        lines.push_back("line " + std::to_string(k) +
                        std::string(static_cast<std::size_t>(k % 90), '.'));
        bytes += lines.back() + "\r\n";
    }
    FakePlatform platform;
    platform.add_file(file_path, bytes);
    FileChannel channel(platform);
    channel.open_for_reading(parse_dos_path(file_path));
    EXPECT_EQ(all_lines(channel), lines);
    // The 275390 bytes have to arrive in at most nine platform reads, which rules out a read for
    // each line.
    EXPECT_LT(platform.calls(FakePlatform::Call::read), 10);
}

TEST(FileChannel, ReadsBytesRawAndShortOnlyAtTheEnd) {
    FakePlatform platform;
    platform.add_file(file_path, std::string("\x1a\r\n\0abc", 7));
    FileChannel channel(platform);
    channel.open_for_reading(parse_dos_path(file_path));
    // Raw reads give 0x1A, CR, LF and NUL back as they are. Of the 7 bytes the first read takes 5,
    // the second the 2 that are left, and the third finds none.
    EXPECT_EQ(channel.read_bytes(5), std::string_view("\x1a\r\n\0a", 5));
    EXPECT_EQ(channel.read_bytes(5), "bc");
    EXPECT_EQ(channel.read_bytes(5), "");
}

TEST(FileChannel, ByteReadsStraddlingTheBufferComeWhole) {
    std::string bytes;
    for (std::size_t k = 0; bytes.size() < 3 * FileChannel::buffer_size; ++k) {
        // The pattern repeats only every 251 bytes, so a piece that is lost, doubled or shifted at
        // a buffer edge shows up in the comparison unless the shift is a multiple of 251.
        bytes += static_cast<char>(k * 7 % 251);
    }
    FakePlatform platform;
    platform.add_file(file_path, bytes);
    FileChannel channel(platform);
    channel.open_for_reading(parse_dos_path(file_path));
    std::string read;
    for (std::string_view piece = channel.read_bytes(303); !piece.empty();
         piece = channel.read_bytes(303)) {
        // A piece may be shorter than 303 bytes only if it completes the file.
        ASSERT_TRUE(piece.size() == 303 || read.size() + piece.size() == bytes.size());
        read += piece;
    }
    EXPECT_EQ(read, bytes);
}

TEST(FileChannel, HoldsOneFileAndRefusesToDeleteIt) {
    FakePlatform platform;
    platform.add_file(file_path, "x");
    platform.add_file("\\NODE\\OTHER.TXT", "y");
    FileChannel channel(platform);
    channel.open_for_reading(parse_dos_path(file_path));
    EXPECT_EQ(
        code_raised_by([&] { channel.open_for_reading(parse_dos_path("\\NODE\\OTHER.TXT")); }),
        error_code::file_already_open);
    // The path is in lower case here, so the channel has to recognise its own file whatever the
    // case.
    EXPECT_EQ(code_raised_by([&] { channel.remove(parse_dos_path("\\node\\file.txt")); }),
              error_code::file_already_open);
    EXPECT_TRUE(platform.has_file(file_path));
    channel.remove(parse_dos_path("\\NODE\\OTHER.TXT"));
    EXPECT_FALSE(platform.has_file("\\NODE\\OTHER.TXT"));
    channel.close();
    channel.remove(parse_dos_path(file_path));
    EXPECT_FALSE(platform.has_file(file_path));
}

TEST(FileChannel, FullDiskClosesTheFileOtherRefusalsLeaveItOpen) {
    FakePlatform platform;
    platform.add_directory("\\NODE");
    FileChannel channel(platform);
    platform.fill_disk_after(3);
    channel.open_for_writing(parse_dos_path(file_path));
    channel.write("ab");
    // The disk has room for 3 bytes: "ab" takes two, and of "cd" only the c still fits, which
    // leaves "abc" in the file.
    EXPECT_EQ(code_raised_by([&] { channel.write("cd"); }), error_code::disk_full);
    EXPECT_FALSE(channel.is_open());
    EXPECT_EQ(platform.open_handles(), 0u);
    EXPECT_EQ(platform.file(file_path), "abc");

    // With room on the disk again, the refusal set up next is the only reason for the write to
    // fail.
    platform.fill_disk_after(100);
    platform.fail({FakePlatform::Call::write, error_code::path_file_access_error});
    channel.open_for_writing(parse_dos_path(file_path));
    EXPECT_EQ(code_raised_by([&] { channel.write("x"); }), error_code::path_file_access_error);
    EXPECT_TRUE(channel.is_open());
    EXPECT_EQ(platform.open_handles(), 1u);
}

TEST(FileChannel, FailedCloseStillLetsTheFileGo) {
    FakePlatform platform;
    platform.add_file(file_path, "x");
    platform.fail({FakePlatform::Call::close, error_code::device_io_error});
    FileChannel channel(platform);
    channel.open_for_reading(parse_dos_path(file_path));
    EXPECT_EQ(code_raised_by([&] { channel.close(); }), error_code::device_io_error);
    EXPECT_FALSE(channel.is_open());
    // The channel must have forgotten the path as well as the handle, or this removal would be
    // refused as one of an open file.
    channel.remove(parse_dos_path(file_path));
    EXPECT_FALSE(platform.has_file(file_path));
}

TEST(FileChannel, LetsGoOfAHeldFileWhenItGoes) {
    FakePlatform platform;
    platform.add_file(file_path, "x\r\n");
    {
        // The inner block destroys the channel without a close, so its destructor has to give the
        // handle back.
        FileChannel channel(platform);
        channel.open_for_reading(parse_dos_path(file_path));
        ASSERT_EQ(platform.open_handles(), 1u);
    }
    EXPECT_EQ(platform.open_handles(), 0u);
}

TEST(FileChannel, WritingCreatesOrEmptiesTheFile) {
    FakePlatform platform;
    // The old content is longer than the new, so a file that was not emptied would keep a visible
    // tail.
    platform.add_file(file_path, "an older and much longer content");
    FileChannel channel(platform);
    channel.open_for_writing(parse_dos_path(file_path));
    channel.write("new\r\n");
    channel.close();
    EXPECT_EQ(platform.file(file_path), "new\r\n");
}

}  // namespace
}  // namespace quillbox
