/*
 * Splits DOS text into lines in a single forward pass over a view of the caller's bytes.
 */
#include "board/dos_text.hpp"

namespace quillbox::board {

// Without a mark, find gives npos and substr keeps the whole text.
DosTextReader::DosTextReader(std::string_view bytes)
    : text_(bytes.substr(0, bytes.find(end_of_file_mark))) {}

std::optional<std::string> DosTextReader::next_line() {
    if (at_end()) {
        return std::nullopt;
    }
    std::string line;
    bool after_stray_line_feed = false;
    while (at_ < text_.size()) {
        const char byte = text_[at_++];
        if (byte == '\0') {
            continue;
        }
        if (byte == carriage_return && !after_stray_line_feed) {
            pass_line_feed();
            break;
        }
        // Any kept byte but an LF clears this, so in "a\n\r\r\n" the first CR stays as text and
        // the second ends the line.
        after_stray_line_feed = byte == line_feed;
        // Bytes past the limit are still consumed, so the cut-off rest never turns into a line of
        // its own.
        if (line.size() < longest_text_line) {
            line += byte;
        }
    }
    return line;
}

void DosTextReader::pass_line_feed() {
    std::size_t next = at_;
    while (next < text_.size() && text_[next] == '\0') {
        ++next;
    }
    // at_ moves only when an LF is found.
    if (next < text_.size() && text_[next] == line_feed) {
        at_ = next + 1;
    }
}

std::vector<std::string> dos_text_lines(std::string_view bytes, std::size_t most) {
    DosTextReader reader(bytes);
    std::vector<std::string> lines;
    while (lines.size() < most) {
        std::optional<std::string> line = reader.next_line();
        if (!line) {
            break;
        }
        lines.push_back(std::move(*line));
    }
    return lines;
}

}  // namespace quillbox::board
