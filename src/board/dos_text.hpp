#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::board {

inline constexpr char carriage_return = '\r';
inline constexpr char line_feed = '\n';
inline constexpr char end_of_file_mark = '\x1a';
// How a line of a DOS text file ends, and how every line QuillBox writes ends.
inline constexpr std::string_view dos_line_end = "\r\n";
// A longer line is cut to its first this many characters.
inline constexpr std::size_t longest_text_line = 32767;

// The lines of a DOS text file, as QuillBox reads DOOR.SYS, FILE_ID.DIZ and DESC.SDI:
// - 0x1A ends the file; nothing from it on is read.
// - A line starts wherever a byte is left, even a lone NUL, so such a line may be empty.
// - NULs are dropped wherever they stand: they are no text, and they never part a CR from the
//   LF that goes with it, nor an LF from the CR right after it.
// - A CR ends the line, taking the next LF with it, unless it stands right after an LF that
//   ended nothing; an LF never ends a line and stays in its text.
// - A line is cut to its first longest_text_line characters.
class DosTextReader {
  public:
    // The bytes must outlast the reader.
    explicit DosTextReader(std::string_view bytes);

    bool at_end() const { return at_ == text_.size(); }
    // The next line; nothing at the end of the text.
    std::optional<std::string> next_line();

  private:
    // Passes the LF that goes with a line-ending CR, NULs before it included; without an LF the
    // NULs stay, and they are the bytes of a line of their own.
    void pass_line_feed();

    std::string_view text_;
    std::size_t at_ = 0;
};

// The first lines of the text, at most `most` of them.
std::vector<std::string> dos_text_lines(std::string_view bytes, std::size_t most);

}  // namespace quillbox::board
