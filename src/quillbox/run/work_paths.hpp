#pragma once

#include <string>
#include <string_view>

#include "board/work_files.hpp"
#include "quillbox/platform/dos_path.hpp"
#include "quillbox/platform/platform.hpp"

namespace quillbox {

// WCNODEID as the environment holds it now; empty when it is not set.
std::string node_id(Platform& platform);

// The node work directory as messages show it.
std::string node_work_directory(Platform& platform);

// The path of a file in the node work directory, formed anew from the current node id.
// A node id holding a separator would make the path leave the node work directory, so
// such a path is refused as a bad file name.
DosPath work_file_path(Platform& platform, std::string_view file_name);

}  // namespace quillbox
