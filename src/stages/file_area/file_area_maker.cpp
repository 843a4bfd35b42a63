/*
 * Turns a text list of directories into area records, refusing the whole list at the first line
 * that cannot work. Each line is cut at LF, loses one trailing CR and must pass the checks on
 * form, duplicates and count before its record is appended, so a line's number is also its area
 * number. The result holds either all the records or a refusal.
 */
#include "stages/file_area/file_area_maker.hpp"

#include <map>

#include "board/file_area_record.hpp"

namespace quillbox::stages {

namespace {

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// Why QuillBox could never match this directory, or nothing when it can.
std::optional<std::string> unmatchable(std::string_view path) {
    const std::string shown(path);
    // Refused and not skipped, because skipping would shift the later areas away from their line
    // numbers.
    if (path.empty()) {
        return " is empty; every line is an area's directory";
    }
    // Comes before the checks whose messages show the path, so that no control character is
    // printed.
    for (const char c : path) {
        if (is_control(c)) {
            return " holds a control character";
        }
    }
    if (path.size() > board::longest_area_path) {
        return ": " + shown + " has " + std::to_string(path.size()) +
               " characters; a record holds at most " + std::to_string(board::longest_area_path);
    }
    if (path.find('/') != std::string_view::npos) {
        return ": " + shown + " holds a slash; DOS paths use backslashes";
    }
    for (const char c : path) {
        if (c >= 'a' && c <= 'z') {
            return ": " + shown +
                   " holds lower-case letters; QuillBox upper-cases the upload's directory "
                   "before it compares";
        }
    }
    if (!path.ends_with('\\')) {
        return ": " + shown + " does not end in a backslash, as the upload's directory always does";
    }
    return std::nullopt;
}

}  // namespace

FileAreaList make_file_area_list(std::string_view area_list, std::string_view list_name) {
    std::string records;
    std::map<std::string, std::size_t, std::less<>> area_of;
    std::size_t number = 0;
    while (!area_list.empty()) {
        const std::size_t end = area_list.find('\n');
        std::string_view path = area_list.substr(0, end);
        // A last line without LF takes the rest of the list; a final LF leaves nothing behind it
        // and so adds no empty line.
        area_list.remove_prefix(end == std::string_view::npos ? area_list.size() : end + 1);
        if (path.ends_with('\r')) {
            path.remove_suffix(1);
        }
        ++number;
        const std::string line = "line " + std::to_string(number);
        if (const std::optional<std::string> why = unmatchable(path)) {
            return {std::nullopt, line + *why};
        }
        // Comparing the exact bytes is enough, since lower-case letters were refused above.
        if (const auto earlier = area_of.find(path); earlier != area_of.end()) {
            return {std::nullopt, line + ": " + std::string(path) + " is area " +
                                      std::to_string(earlier->second) +
                                      " already; QuillBox always takes the first"};
        }
        if (number > board::most_file_areas) {
            return {std::nullopt, "more than " + std::to_string(board::most_file_areas) + " areas"};
        }
        area_of.emplace(path, number);
        records += board::file_area_record(path);
    }
    if (number == 0) {
        return {std::nullopt, std::string(list_name) + " lists no area"};
    }
    return {std::move(records), {}};
}

}  // namespace quillbox::stages
