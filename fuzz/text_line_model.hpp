#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::fuzzing {

inline constexpr std::size_t longest_text_line = 32767;

// The lines a text file reads as, worked out from the line rules alone and all at once, as
// an oracle for the file channel's byte-by-byte reading:
// - 0x1A ends the file; nothing from it on exists.
// - A line starts wherever a byte is left, even a lone NUL, so such a line may be empty.
// - NULs are dropped wherever they stand: they are no text, and they never separate a CR
//   from the LF that goes with it, nor an LF from the CR right after it.
// - A CR ends the line, taking the next LF with it, unless it stands right after an LF
//   that ended nothing; LFs never end a line.
// - A line is cut to its first 32,767 characters.
inline std::vector<std::string> text_lines_of(std::string_view file) {
    const std::string_view text = file.substr(0, file.find('\x1a'));
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::string line;
        bool after_stray_line_feed = false;
        while (at < text.size()) {
            const char byte = text[at++];
            if (byte == '\0') {
                continue;
            }
            if (byte == '\r' && !after_stray_line_feed) {
                std::size_t next = at;
                while (next < text.size() && text[next] == '\0') {
                    ++next;
                }
                if (next < text.size() && text[next] == '\n') {
                    at = next + 1;
                }
                break;
            }
            after_stray_line_feed = byte == '\n';
            line += byte;
        }
        if (line.size() > longest_text_line) {
            line.resize(longest_text_line);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace quillbox::fuzzing
