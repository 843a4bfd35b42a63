#pragma once

// The system calls the POSIX platform makes, each wrapped at link time (-Wl,--wrap) in the
// program that tests their failures, so that one call can be made to fail with a chosen errno
// while the platform runs as it does in the real program.

namespace quillbox::testing {

enum class SystemCall {
    openat,
    fstatat,
    getdents64,
    read,
    write,
    close,
    unlinkat,
    execve,
    waitpid
};

// From now on, the nth call (counted from 1) of that kind fails with error, once. A close or a
// wait is still made first, as Linux releases a descriptor whose close fails, so that nothing is
// left open or unreaped. Calls of the other kinds go through.
void fail_system_call(SystemCall call, int nth, int error);
// Takes back a failure that has not happened yet.
void stop_failing_system_calls();

}  // namespace quillbox::testing
