/*
 * Turns a DOS path into its names from the root down, using the result list as a stack that ".."
 * pops. Leading, doubled and trailing separators only yield empty names, which are skipped.
 */
#include "board/dos_path.hpp"

#include <algorithm>

namespace quillbox::board {

bool is_forbidden_in_dos_path(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // without the cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
        return true;
    }
    constexpr std::string_view forbidden = "\"+,:;<=>[]|";
    return forbidden.find(c) != std::string_view::npos;
}

ResolvedDosPath resolve_dos_names(std::string_view path) {
    ResolvedDosPath result;
    // Room for every name at once: QuillBox forms a path for each operation of a run.
    result.names.reserve(1 + static_cast<std::size_t>(
                                 std::count_if(path.begin(), path.end(), is_dos_path_separator)));
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_dos_path_separator(path[end])) {
            ++end;
        }
        const std::string_view name = path.substr(start, end - start);
        if (name == "..") {
            // With no name left to pop, the path is refused: "A\..\B" gives B, but "A\..\..\B"
            // faults at the second "..".
            if (result.names.empty()) {
                result.fault = DosPathFault::above_root;
                return result;
            }
            result.names.pop_back();
        } else if (!name.empty() && name != ".") {
            result.names.emplace_back(name);
        }
        // Steps over the separator; after the last name this is size + 1, which ends the loop.
        start = end + 1;
    }
    return result;
}

ResolvedDosPath resolve_dos_path(std::string_view path) {
    if (std::any_of(path.begin(), path.end(), is_forbidden_in_dos_path)) {
        return {{}, DosPathFault::forbidden_character};
    }
    return resolve_dos_names(path);
}

}  // namespace quillbox::board
