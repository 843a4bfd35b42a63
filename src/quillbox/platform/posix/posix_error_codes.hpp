#pragma once

#include "quillbox/errors/raised_error.hpp"

namespace quillbox {

// The kinds of system call that report their errno values in a way of their own.
enum class PosixOperation {
    open_for_reading,
    open_for_writing,
    read,
    // A file's writes and its close: closing is where a delayed write error can surface.
    write_or_close,
    remove,
    start_interpreter,
    console_write,
};

// The program's code for a system call of that kind failing with that errno value; every kind has
// a code of its own for the values it does not list.
ErrorCode code_for(PosixOperation operation, int error);

// Raises the code for a system call of that kind that has just failed, by the errno it left.
[[noreturn]] void raise_errno(PosixOperation operation);

}  // namespace quillbox
