#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillbox::board {

// Both "\" and "/" separate the names of a DOS path.
constexpr bool is_dos_path_separator(char c) {
    return c == '\\' || c == '/';
}

// A control character, '"', or one of + , : ; < = > [ ] and the vertical bar: no DOS file name
// holds one.
bool is_forbidden_in_dos_path(char c);

// Why a DOS path names nothing on the drive.
enum class DosPathFault {
    none,
    forbidden_character,
    above_root,  // a ".." that would climb above the drive's root
};

// A path on the current drive with its separators and dots resolved: the names from the root
// down, "." and empty names left out and each ".." taking the name before it away. With a
// fault, the names are none.
struct ResolvedDosPath {
    std::vector<std::string> names;
    DosPathFault fault = DosPathFault::none;
};

// The names alone, whatever characters they hold.
ResolvedDosPath resolve_dos_names(std::string_view path);

// The names of a path QuillBox may open. The forbidden characters are looked for before
// anything is resolved, so a path holding one is refused for that whatever its dots do.
ResolvedDosPath resolve_dos_path(std::string_view path);

}  // namespace quillbox::board
