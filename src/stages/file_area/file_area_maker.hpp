#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillbox::stages {

// FILEAREA.DAT made from a text list of area directories, one a line in area order (LF or
// CR LF line ends): one 303-byte record a line, zero bytes but for the path's length at byte 31
// and the path from byte 32. A line QuillBox could never match is refused with its number.
struct FileAreaList {
    std::optional<std::string> records;
    // Why there are none, naming the line.
    std::string refusal;
};
FileAreaList make_file_area_list(std::string_view area_list, std::string_view list_name);

}  // namespace quillbox::stages
