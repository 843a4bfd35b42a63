#pragma once

#include <string_view>

namespace quillbox::stages {

// A node id is part of a directory name: letters and digits only (in ASCII, whatever the
// locale), since anything else, a slash above all, could make it some other directory.
constexpr bool is_node_id(std::string_view id) {
    if (id.empty()) {
        return false;
    }
    for (const char c : id) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

}  // namespace quillbox::stages
