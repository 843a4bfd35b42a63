/*
 * Forms the node's DOS paths by plain joining and offers two checks on the node id. The joining
 * functions test nothing themselves, so a caller has to check the id separately. Node id "7" gives
 * "\WC30\WCWORK\NODE7".
 */
#include "board/node_work_directory.hpp"

#include <algorithm>

namespace quillbox::board {

std::string node_work_directory(std::string_view node_id) {
    return std::string(node_work_directory_prefix).append(node_id);
}

std::string node_work_file(std::string_view node_id, std::string_view file_name) {
    std::string path;
    // The 1 is for the separator between directory and file name.
    path.reserve(node_work_directory_prefix.size() + node_id.size() + 1 + file_name.size());
    path.append(node_work_directory_prefix).append(node_id).append(1, '\\').append(file_name);
    return path;
}

bool leaves_node_work_directory(std::string_view node_id) {
    return node_id.find_first_of("\\/") != std::string_view::npos;
}

bool is_node_id(std::string_view node_id) {
    const auto letter_or_digit = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    // all_of is true for an empty range, so an empty id has to be refused on its own.
    return !node_id.empty() && std::all_of(node_id.begin(), node_id.end(), letter_or_digit);
}

}  // namespace quillbox::board
