/*
 * Finds out whether a text has bare line feeds and makes CR LF copies in two ways. The check looks
 * only at what QuillBox would see, while both conversions go through all the bytes, also those
 * after 0x1A. with_dos_line_ends evens out every line end; unix_to_dos_line_ends only adds missing
 * CRs and drops NULs.
 */
#include "stages/text_lines.hpp"

#include <algorithm>
#include <iterator>

#include "board/dos_text.hpp"

namespace quillbox::stages {

namespace {

// The text QuillBox sees of a file: NULs dropped, nothing from the first 0x1A on.
std::string dos_text(std::string_view bytes) {
    // With no mark, find gives npos and substr keeps the whole text.
    const std::string_view before_mark = bytes.substr(0, bytes.find(board::end_of_file_mark));
    std::string text;
    text.reserve(before_mark.size());
    std::copy_if(before_mark.begin(), before_mark.end(), std::back_inserter(text),
                 [](char c) { return c != '\0'; });
    return text;
}

}  // namespace

bool has_unix_line_ends(std::string_view bytes) {
    const std::string text = dos_text(bytes);
    for (std::size_t at = text.find(board::line_feed); at != std::string::npos;
         at = text.find(board::line_feed, at + 1)) {
        // The test for 0 comes first, since a leading LF has no byte before it.
        if (at == 0 || text[at - 1] != board::carriage_return) {
            return true;
        }
    }
    return false;
}

std::string with_dos_line_ends(std::string_view bytes) {
    std::string copy;
    copy.reserve(bytes.size() + bytes.size() / 16 + 2);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (c == '\r' || c == '\n') {
            copy += board::dos_line_end;
            // Skips the LF of a pair, which would otherwise become a second, empty line.
            if (c == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
                ++at;
            }
        } else {
            copy += c;
        }
    }
    // Empty input stays empty.
    if (!copy.empty() && !copy.ends_with(board::dos_line_end)) {
        copy += board::dos_line_end;
    }
    return copy;
}

std::string unix_to_dos_line_ends(std::string_view bytes) {
    std::string copy;
    copy.reserve(bytes.size() + bytes.size() / 16);
    char previous = '\0';
    for (const char c : bytes) {
        if (c == '\0') {
            continue;
        }
        // NULs never reach previous, so CR NUL LF becomes CR LF, not CR CR LF.
        if (c == '\n' && previous != '\r') {
            copy += '\r';
        }
        copy += c;
        previous = c;
    }
    return copy;
}

}  // namespace quillbox::stages
