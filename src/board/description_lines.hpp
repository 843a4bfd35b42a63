#pragma once

#include <cstddef>
#include <string_view>

namespace quillbox::board {

// How QuillBox makes the description of FILE_ID.DIZ and DESC.SDI: at most this many lines,
// every line cut to line_width characters and then line 1 to first_line_width. Beside
// DESC.SDI, its first line comes first, and FILE_ID.DIZ's first line is dropped when it is the
// same, else the separator line stands between them.
inline constexpr std::size_t most_description_lines = 15;
inline constexpr std::size_t description_line_width = 72;
inline constexpr std::size_t first_description_line_width = 60;
inline constexpr std::string_view description_separator = "---";

}  // namespace quillbox::board
