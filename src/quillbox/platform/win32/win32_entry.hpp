#pragma once

#include <optional>

#include "quillbox/errors/raised_error.hpp"
#include "quillbox/platform/win32/win32_error_codes.hpp"

namespace quillbox::win32 {

// What the program makes of an entry from the attributes the system reports for it
// (GetFileAttributes; INVALID_FILE_ATTRIBUTES for an entry that is not there). A symbolic link
// or junction carries FILE_ATTRIBUTE_REPARSE_POINT, whatever it points to.
bool is_link(unsigned long attributes);

// The code that refuses opening or deleting a work file with these attributes, or nothing
// when the system is to be asked. Deleting a link is not refused: the link itself goes.
std::optional<ErrorCode> refusal_of_work_file(Operation operation, unsigned long attributes);

// The code that stops an operation at a directory on the way with these attributes, or
// nothing when the path may go on through it (what is missing, the system reports itself).
std::optional<ErrorCode> refusal_on_the_way(Operation operation, unsigned long attributes);

}  // namespace quillbox::win32
