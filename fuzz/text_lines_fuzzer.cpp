// Reads a fuzzed text file through the file channel and holds every line, the end-of-file
// test and the past-the-end failure against the board's DOS text line rules, which read the
// whole file at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/dos_text.hpp"
#include "property.hpp"
#include "quillbox/errors/raised_error.hpp"
#include "quillbox/platform/file_channel.hpp"
#include "quillbox/platform/platform.hpp"

namespace quillbox::fuzzing {
namespace {

// One file in memory that hands out at most chunk bytes per read, so that line ends, NULs
// and the end-of-file mark also fall on the edges of the channel's refills. A chunk of 0
// fills every read as far as the file allows.
class ChunkedFile final : public Platform {
  public:
    ChunkedFile(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}

    FileHandle open(const DosPath&, OpenMode mode) override {
        require(mode == OpenMode::read, "the text reader only opens for reading");
        return 1;
    }
    std::size_t read(FileHandle, char* buffer, std::size_t size) override {
        std::size_t count = std::min(size, bytes_.size() - position_);
        if (chunk_ > 0) {
            count = std::min(count, chunk_);
        }
        std::copy_n(bytes_.data() + position_, count, buffer);
        position_ += count;
        return count;
    }
    void write(FileHandle, std::string_view) override { refuse(); }
    void close(FileHandle) override {}
    void remove(const DosPath&) override { refuse(); }
    void visit_environment(EnvironmentVisitor visitor) override {
        const char* const none[] = {nullptr};
        visitor(none);
    }
    bool variable_names_ignore_case() const override { return false; }
    std::string command_tail() override { return {}; }
    void run_interpreter(const std::optional<std::string>&, std::string_view) override { refuse(); }
    std::string_view interpreter_syntax() const override { return {}; }
    void console_write(std::string_view) override { refuse(); }
    bool console_is_interactive() override { return false; }
    void wait_for_key() override { refuse(); }

  private:
    static void refuse() { require(false, "the text reader only reads its file"); }

    std::string bytes_;
    std::size_t chunk_;
    std::size_t position_ = 0;
};

// The first byte picks the read chunk and whether the end-of-file test is asked before each
// line (as the description reader does) or lines are read until 62 (as the drop-file reader
// may); with chunks of a few bytes every line end and end-of-file mark also meets a refill of
// the channel's buffer. A second byte of 0xFF puts a run of plain text longer than the
// longest kept line between two copies of the rest, so that a short input can make a line
// that has to be cut; any other value takes the rest as it is. The run is always the same,
// or the fuzzer would spend its time on ever longer files.
struct Input {
    std::string file;
    std::size_t chunk = 0;
    bool test_end_first = true;
};

Input input_of(const std::uint8_t* data, std::size_t size) {
    Input input;
    if (size < 2) {
        input.file.assign(reinterpret_cast<const char*>(data), size);
        return input;
    }
    input.chunk = data[0] & 0x7f;
    input.test_end_first = (data[0] & 0x80) == 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    input.file = rest;
    if (data[1] == 0xff) {
        input.file.append(FileChannel::longest_line + 1, 'x').append(rest);
    }
    return input;
}

bool raises_past_end(FileChannel& channel) {
    try {
        channel.read_line();
    } catch (const RaisedError& error) {
        return error.code() == error_code::input_past_end_of_file;
    }
    return false;
}

void check_line(std::string_view line) {
    require(line.size() <= board::longest_text_line, "no line is longer than 32,767 characters");
    require(line.find('\0') == std::string_view::npos, "no line holds a NUL");
    require(line.find('\x1a') == std::string_view::npos, "no line holds the end-of-file mark");
    for (std::size_t at = line.find('\r'); at != std::string_view::npos;
         at = line.find('\r', at + 1)) {
        // Inside a line every LF is one that ended nothing.
        require(at > 0 && line[at - 1] == '\n', "a CR stays in a line only right after an LF");
    }
}

}  // namespace
}  // namespace quillbox::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillbox;
    using namespace quillbox::fuzzing;

    Input input = input_of(data, size);
    const std::vector<std::string> expected =
        board::dos_text_lines(input.file, std::numeric_limits<std::size_t>::max());
    const std::size_t file_size = input.file.size();
    const std::size_t end_of_file_mark = input.file.find('\x1a');
    ChunkedFile platform(std::move(input.file), input.chunk);
    FileChannel channel(platform);
    channel.open_for_reading(parse_dos_path("\\NODE\\TEXT.TXT"));

    std::vector<std::string> lines;
    // Every line takes at least one byte, so a reader that goes on longer never ends.
    const std::size_t most_lines = file_size + 1;
    if (input.test_end_first) {
        while (!channel.at_end_of_text()) {
            require(lines.size() < most_lines, "reading ends");
            require(!channel.at_end_of_text(), "the end-of-file test consumes nothing");
            lines.push_back(channel.read_line());
            check_line(lines.back());
        }
    } else {
        for (;;) {
            require(lines.size() < most_lines, "reading ends");
            std::string line;
            try {
                line = channel.read_line();
            } catch (const RaisedError& error) {
                require(error.code() == error_code::input_past_end_of_file,
                        "reading past the end raises 62");
                break;
            }
            check_line(line);
            lines.push_back(std::move(line));
        }
    }
    std::size_t characters = 0;
    for (const auto& line : lines) {
        characters += line.size();
    }
    require(characters <= end_of_file_mark,
            "nothing from the first end-of-file mark on is returned");
    require(lines.size() == expected.size(), "the file reads as as many lines as the rules give");
    require(lines == expected, "every line reads as the rules give it");
    require(channel.at_end_of_text(), "after the last line the end-of-file test is true");
    require(raises_past_end(channel), "reading past the end raises 62");
    require(raises_past_end(channel), "reading past the end keeps raising 62");
    require(channel.at_end_of_text(), "the end stays the end");
    channel.close();
    return 0;
}
