#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::board {

// DOOR.SYS gives QuillBox the caller's name on its line 10, exactly as stored; nothing after that
// line is read.
inline constexpr std::size_t caller_name_line = 10;

// The drop file's lines as QuillBox reads them, up to the caller name's: fewer when the file
// ends before line 10, where QuillBox would read past the end of the file.
std::vector<std::string> lines_to_caller_name(std::string_view drop_file);

}  // namespace quillbox::board
