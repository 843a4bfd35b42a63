#pragma once

#include "quillbox/errors/raised_error.hpp"

namespace quillbox::win32 {

// The kinds of operation whose Win32 errors the program reports, each with its own codes.
enum class Operation {
    open_for_reading,
    open_for_writing,
    // Reading, writing and closing an open file.
    transfer,
    removal,
    interpreter_start,
    console_output,
};

// The program's code for a Win32 error (a GetLastError value) met by that kind of operation.
ErrorCode code_for(Operation operation, unsigned long error);

}  // namespace quillbox::win32
