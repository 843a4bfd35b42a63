#include "stages/first_stage/tidy_file_id.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "board/description.hpp"
#include "board/dos_text.hpp"
#include "stages/code_page_437.hpp"

namespace quillbox::stages {

namespace {

using board::description_line_width;

constexpr char escape = '\x1b';
constexpr std::size_t tab_stop = 8;
// The farthest an ESC sequence moves the cursor forward on a caller's screen.
constexpr std::size_t screen_width = 80;

// QuillBox tells the two lines apart by what it keeps of them.
bool same_for_quillbox(std::string_view line, std::string_view desc_sdi_line) {
    return line.substr(0, description_line_width) ==
           desc_sdi_line.substr(0, description_line_width);
}

bool holds_line_end(std::string_view line) {
    return line.find_first_of("\r\n") != std::string_view::npos;
}

// An LF that ends no line for QuillBox would part the listing's line all the same: here it
// ends the line, and a CR that QuillBox kept beside it goes.
std::vector<std::string> parted_at_stray_line_ends(std::span<const std::string> lines) {
    std::vector<std::string> parted;
    for (const std::string& line : lines) {
        parted.emplace_back();
        for (const char c : line) {
            if (c == '\n') {
                parted.emplace_back();
            } else if (c != '\r') {
                parted.back() += c;
            }
        }
    }
    return parted;
}

// All the lines in code page 437: converted when every one of them is UTF-8, as they are when
// any is not, since a DOS text's high bytes are rarely valid UTF-8.
std::vector<std::string> in_code_page_437(std::vector<std::string> lines) {
    std::vector<std::string> converted;
    converted.reserve(lines.size());
    for (const std::string& line : lines) {
        std::optional<std::string> in_437 = utf8_as_code_page_437(line);
        if (!in_437) {
            return lines;
        }
        converted.push_back(std::move(*in_437));
    }
    return converted;
}

bool is_between(char c, char low, char high) {
    return c >= low && c <= high;
}

// How many blanks a cursor-forward sequence with these parameters passes over: none for one
// that is no plain count.
std::size_t blanks_passed(std::string_view parameters) {
    if (parameters.empty()) {
        return 1;
    }
    if (parameters.size() > 3 || parameters.find_first_not_of("0123456789") != parameters.npos) {
        return 0;
    }
    return std::clamp<std::size_t>(std::stoul(std::string(parameters)), 1, screen_width);
}

// Passes the ESC sequence that starts at `at`, a control sequence (ESC [, parameters,
// intermediates, a final byte) or an escape sequence (ESC, intermediates, a final byte);
// what is left of one cut short by the line's end goes with it. Where the sequence leaves it.
std::size_t pass_escape_sequence(std::string_view line, std::size_t at, std::string& tidied) {
    ++at;
    const bool control = at < line.size() && line[at] == '[';
    if (control) {
        ++at;
    }
    const std::size_t parameters = at;
    while (control && at < line.size() && is_between(line[at], '\x30', '\x3f')) {
        ++at;
    }
    const std::size_t intermediates = at;
    while (at < line.size() && is_between(line[at], '\x20', '\x2f')) {
        ++at;
    }
    if (at < line.size() && is_between(line[at], control ? '\x40' : '\x30', '\x7e')) {
        if (control && line[at] == 'C' && intermediates == at) {
            tidied.append(blanks_passed(line.substr(parameters, at - parameters)), ' ');
        }
        ++at;
    }
    return at;
}

std::string without_escape_sequences(std::string_view line) {
    std::string tidied;
    tidied.reserve(line.size());
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == escape) {
            at = pass_escape_sequence(line, at, tidied);
        } else {
            tidied += line[at++];
        }
    }
    return tidied;
}

// Tabs stop at every eighth column, and a code page 437 byte takes one.
std::string with_tabs_as_blanks_and_no_end_blanks(std::string_view line) {
    std::string tidied;
    tidied.reserve(line.size());
    for (const char c : line) {
        if (c == '\t') {
            tidied.append(tab_stop - tidied.size() % tab_stop, ' ');
        } else {
            tidied += c;
        }
    }
    tidied.erase(tidied.find_last_not_of(' ') + 1);
    return tidied;
}

std::vector<std::string> without_extra_blank_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    bool blank_before = false;
    for (const std::string& line : lines) {
        if (line.empty()) {
            blank_before = !kept.empty();
            continue;
        }
        if (blank_before) {
            kept.emplace_back();
            blank_before = false;
        }
        kept.push_back(line);
    }
    return kept;
}

// Box drawing and blocks: 0xB0 to 0xDF.
bool draws(std::string_view line) {
    return std::any_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0xB0 && byte <= 0xDF;
    });
}

// The line in pieces that fit their room, the first in first_width and every further one in a
// description line, parted at blanks; the blanks between two words that stay together stay.
// A piece keeps its indent only where the word it starts with fits beside it; a word longer
// than the room stands alone, and QuillBox cuts it as it would have cut the line.
void append_wrapped(std::vector<std::string>& pieces, std::string_view line,
                    std::size_t first_width) {
    const std::size_t indent = line.find_first_not_of(' ');
    const bool one_word = line.find(' ', indent) == std::string_view::npos;
    if (line.size() <= first_width || draws(line) || one_word) {
        pieces.emplace_back(line);
        return;
    }
    const std::string further_indent(indent < description_line_width / 2 ? indent : 0, ' ');
    std::size_t width = first_width;
    std::string piece;
    const auto start_piece = [&](std::string_view piece_indent, std::string_view word) {
        piece = piece_indent.size() + word.size() <= width ? piece_indent : std::string_view();
        piece += word;
    };
    std::size_t at = line.find(' ', indent);
    start_piece(line.substr(0, indent), line.substr(indent, at - indent));
    while (at < line.size()) {
        const std::size_t word_start = line.find_first_not_of(' ', at);
        const std::size_t word_end = std::min(line.find(' ', word_start), line.size());
        const std::string_view gap = line.substr(at, word_start - at);
        const std::string_view word = line.substr(word_start, word_end - word_start);
        if (piece.size() + gap.size() + word.size() > width) {
            pieces.push_back(std::move(piece));
            width = description_line_width;
            start_piece(further_indent, word);
        } else {
            piece.append(gap).append(word);
        }
        at = word_end;
    }
    pieces.push_back(std::move(piece));
}

std::string as_dos_text(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += board::dos_line_end;
    }
    return bytes;
}

}  // namespace

TidiedFileId tidy_file_id(std::string_view bytes, const std::optional<std::string>& desc_sdi_line) {
    const std::vector<std::string> read =
        board::dos_text_lines(bytes, std::numeric_limits<std::size_t>::max());
    std::span<const std::string> to_tidy = read;
    std::vector<std::string> tidied;
    if (desc_sdi_line && !read.empty() && !holds_line_end(read.front()) &&
        same_for_quillbox(read.front(), *desc_sdi_line)) {
        // Only unchanged does it still compare equal.
        tidied.push_back(read.front());
        to_tidy = to_tidy.subspan(1);
    }
    // Whether the text is UTF-8 is told without its ESC sequences, which are no text; the
    // columns are counted once each character is one byte.
    std::vector<std::string> lines = parted_at_stray_line_ends(to_tidy);
    for (std::string& line : lines) {
        line = without_escape_sequences(line);
    }
    lines = in_code_page_437(std::move(lines));
    for (std::string& line : lines) {
        line = with_tabs_as_blanks_and_no_end_blanks(line);
    }
    for (const std::string& line : without_extra_blank_lines(lines)) {
        const bool first_of_description = tidied.empty() && !desc_sdi_line;
        append_wrapped(
            tidied, line,
            first_of_description ? board::first_description_line_width : description_line_width);
    }

    // Beside a DESC.SDI line, a first line QuillBox takes for the same is dropped, and any
    // other is preceded by the separator line.
    const bool first_dropped =
        desc_sdi_line && !tidied.empty() && same_for_quillbox(tidied.front(), *desc_sdi_line);
    // What follows a dropped line comes first then, so a blank line goes there too.
    if (first_dropped && tidied.size() > 1 && tidied[1].empty()) {
        tidied.erase(tidied.begin() + 1);
    }
    const std::size_t room =
        board::most_description_lines - (desc_sdi_line && !first_dropped ? 2 : 0);
    if (tidied.size() > room) {
        tidied.resize(room);
        tidied.back() = more_in_file_id;
    }
    if (tidied == read) {
        return {std::string(bytes), false};
    }
    return {as_dos_text(tidied), true};
}

}  // namespace quillbox::stages
