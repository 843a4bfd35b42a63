#pragma once

#include <string>
#include <string_view>

namespace quillbox::board {

// Each node of the board has a work directory of its own on the current drive, named after the
// node id that WCNODEID gives.
inline constexpr std::string_view node_work_directory_prefix = "\\WC30\\WCWORK\\NODE";

// The node work directory as a DOS path, and as messages show it.
std::string node_work_directory(std::string_view node_id);

// The DOS path of a file in the node work directory.
std::string node_work_file(std::string_view node_id, std::string_view file_name);

// A node id holding a separator would make the node work directory some other directory, so
// QuillBox refuses the paths it would form as bad file names.
bool leaves_node_work_directory(std::string_view node_id);

// A node id as the board's stages take it: letters and digits only (in ASCII, whatever the
// locale), since anything else could name another directory or a name QuillBox refuses. Every
// such id is one QuillBox takes too.
bool is_node_id(std::string_view node_id);

}  // namespace quillbox::board
