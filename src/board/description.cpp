/*
 * Gathers the description in one list, reading each file through a DosTextReader until its text or
 * the line limit runs out. DESC.SDI goes first, since its line must already be held when
 * FILE_ID.DIZ's first line arrives to be merged with it.
 */
#include "board/description.hpp"

#include <utility>

#include "board/dos_text.hpp"

namespace quillbox::board {

namespace {

void add_line(std::vector<std::string>& lines, DosTextReader& reader) {
    // The reader must not be at its end, or an empty optional would be dereferenced; both loops
    // test at_end() first.
    std::string line = *reader.next_line();
    if (line.size() > description_line_width) {
        line.resize(description_line_width);
    }
    lines.push_back(std::move(line));
}

}  // namespace

std::string_view edit_flag(std::size_t line_count) {
    return line_count > 1 ? "/E" : "X";
}

std::optional<std::vector<std::string>> description_lines(std::optional<std::string_view> desc_sdi,
                                                          std::optional<std::string_view> file_id) {
    if (!desc_sdi && !file_id) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    if (desc_sdi) {
        const std::size_t wanted = file_id ? 1 : most_description_lines;
        for (DosTextReader reader(*desc_sdi); !reader.at_end() && lines.size() < wanted;) {
            add_line(lines, reader);
        }
    }
    if (file_id) {
        // A DESC.SDI without a single line has nothing to merge with.
        bool merge_pending = !lines.empty();
        for (DosTextReader reader(*file_id);
             !reader.at_end() && lines.size() < most_description_lines;) {
            add_line(lines, reader);
            if (std::exchange(merge_pending, false)) {
                // Exactly two lines are held here, both cut to 72 characters but not yet to 60, so
                // lines that differ only at character 65 both stay.
                if (lines[0] == lines[1]) {
                    lines.pop_back();
                } else {
                    // The separator counts towards the 15 lines.
                    lines.insert(lines.begin() + 1, std::string(description_separator));
                }
            }
        }
    }
    if (!lines.empty() && lines[0].size() > first_description_line_width) {
        lines[0].resize(first_description_line_width);
    }
    return lines;
}

}  // namespace quillbox::board
