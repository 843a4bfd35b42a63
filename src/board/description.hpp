#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::board {

// How QuillBox makes an upload's description from DESC.SDI and FILE_ID.DIZ: at most 15 lines,
// each cut to 72 characters and the first to 60. Beside a FILE_ID.DIZ, DESC.SDI gives only its
// first line, which is merged with FILE_ID.DIZ's: kept once when the two are the same, else
// parted from it by a separator line.
inline constexpr std::size_t most_description_lines = 15;
inline constexpr std::size_t description_line_width = 72;
inline constexpr std::size_t first_description_line_width = 60;
inline constexpr std::string_view description_separator = "---";

// The edit flag the second stage gets: "/E" for a description of more than one line.
std::string_view edit_flag(std::size_t line_count);

// The description lines QuillBox would make of the files as the node holds them (nothing for a
// file that is not there); nothing when neither is there and QuillBox would make none.
std::optional<std::vector<std::string>> description_lines(std::optional<std::string_view> desc_sdi,
                                                          std::optional<std::string_view> file_id);

}  // namespace quillbox::board
