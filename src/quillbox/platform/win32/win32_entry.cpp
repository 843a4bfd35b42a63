#include "quillbox/platform/win32/win32_entry.hpp"

#include <windows.h>

namespace quillbox::win32 {

namespace {

bool exists(unsigned long attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES;
}

bool has(unsigned long attributes, unsigned long flag) {
    return exists(attributes) && (attributes & flag) != 0;
}

}  // namespace

bool is_link(unsigned long attributes) {
    return has(attributes, FILE_ATTRIBUTE_REPARSE_POINT);
}

// DOS never writes or deletes a read-only file. The attribute is judged here instead of
// leaving the refusal to the system, because Wine running as root would empty or delete it.
std::optional<ErrorCode> refusal_of_work_file(Operation operation, unsigned long attributes) {
    if (is_link(attributes)) {
        if (operation == Operation::removal) {
            return std::nullopt;
        }
        return error_code::path_file_access_error;
    }
    if (has(attributes, FILE_ATTRIBUTE_DIRECTORY)) {
        return error_code::path_file_access_error;
    }
    if (operation != Operation::open_for_reading && has(attributes, FILE_ATTRIBUTE_READONLY)) {
        return error_code::path_file_access_error;
    }
    return std::nullopt;
}

// As on Linux: a link on the way makes the work file's path one that does not lead anywhere,
// and deleting reports that like a missing file.
std::optional<ErrorCode> refusal_on_the_way(Operation operation, unsigned long attributes) {
    if (!is_link(attributes)) {
        return std::nullopt;
    }
    return operation == Operation::removal ? error_code::file_not_found
                                           : error_code::path_not_found;
}

}  // namespace quillbox::win32
