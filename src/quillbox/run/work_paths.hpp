#pragma once

#include <string>
#include <string_view>

#include "quillbox/platform/dos_path.hpp"
#include "quillbox/platform/platform.hpp"

namespace quillbox {

inline constexpr std::string_view work_directory_prefix = "\\WC30\\WCWORK\\NODE";

inline constexpr std::string_view file_area_list = "FILEAREA.DAT";
inline constexpr std::string_view drop_file = "DOOR.SYS";
inline constexpr std::string_view file_id_diz = "FILE_ID.DIZ";
inline constexpr std::string_view desc_sdi = "DESC.SDI";
inline constexpr std::string_view hand_off_file = "QUILLBOX.TMP";

// WCNODEID as the environment holds it now; empty when it is not set.
std::string node_id(Platform& platform);

// The node work directory as messages show it: the prefix and the node id.
std::string node_work_directory(Platform& platform);

// The path of a file in the node work directory, formed anew from the current node id.
// A node id holding a separator would make the path leave the node work directory, so
// such a path is refused as a bad file name.
DosPath work_file_path(Platform& platform, std::string_view file_name);

}  // namespace quillbox
