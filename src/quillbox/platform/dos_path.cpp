/*
 * Turns the text of a path into resolved names and compares two such paths name by name.
 */
#include "quillbox/platform/dos_path.hpp"

#include <algorithm>

#include "board/dos_path.hpp"
#include "board/letter_case.hpp"
#include "quillbox/errors/raised_error.hpp"

namespace quillbox {

bool DosPath::same_file(const DosPath& other) const {
    // With both ends given, lists of different length are unequal, so A\B never matches A\B\C
    // although it begins the same.
    return std::equal(
        names.begin(), names.end(), other.names.begin(), other.names.end(),
        [](const std::string& a, const std::string& b) { return board::same_ignoring_case(a, b); });
}

DosPath parse_dos_path(std::string_view path) {
    board::ResolvedDosPath resolved = board::resolve_dos_path(path);
    switch (resolved.fault) {
        case board::DosPathFault::forbidden_character:
            throw RaisedError(error_code::bad_file_name);
        case board::DosPathFault::above_root:
            throw RaisedError(error_code::path_not_found);
        case board::DosPathFault::none:
            break;
    }
    // Reached only without a fault, so resolved names alone ever make a DosPath.
    return DosPath{std::move(resolved.names)};
}

}  // namespace quillbox
