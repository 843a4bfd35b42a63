/*
 * Makes one chosen system call fail on demand. fail_system_call stores a single pending failure,
 * and the __wrap_ functions, which the linker puts in place of the real calls, ask fails_now about
 * it. When its count runs out they return -1 with the chosen errno; until then they hand the call
 * on to its __real_ counterpart. The pending failure is shared by all the wrappers and has no
 * lock.
 */
#include "quillbox/platform/failing_system_calls.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <optional>

namespace quillbox::testing {
namespace {

struct PendingFailure {
    SystemCall call;
    int calls_left;
    int error;
};

std::optional<PendingFailure> pending;

// Whether this call is the one to fail; the failure is used up by it.
bool fails_now(SystemCall call) {
    // The count drops only for a call of the pending kind, because the tests before it
    // short-circuit. With nth 3, the first two such calls leave 2 and 1 and go through; the third
    // leaves 0 and fails.
    if (!pending || pending->call != call || --pending->calls_left > 0) {
        return false;
    }
    errno = pending->error;
    pending.reset();
    return true;
}

}  // namespace

void fail_system_call(SystemCall call, int nth, int error) {
    // There is one slot, so a new failure replaces one that has not happened yet.
    pending = PendingFailure{call, nth, error};
}

void stop_failing_system_calls() {
    pending.reset();
}

}  // namespace quillbox::testing

using quillbox::testing::fails_now;
using quillbox::testing::SystemCall;

extern "C" {

int __real_openat(int directory, const char* name, int flags, ...);
int __real_fstatat(int directory, const char* name, struct stat* status, int flags);
ssize_t __real_getdents64(int directory, void* block, size_t size);
ssize_t __real_read(int descriptor, void* buffer, size_t size);
ssize_t __real_write(int descriptor, const void* bytes, size_t size);
int __real_close(int descriptor);
int __real_unlinkat(int directory, const char* name, int flags);
int __real_execve(const char* path, char* const arguments[], char* const environment[]);
pid_t __real_waitpid(pid_t child, int* status, int options);

int __wrap_openat(int directory, const char* name, int flags, ...) {
    mode_t mode = 0;
    // The mode argument is there for certain only with O_CREAT; reading it without one would be
    // undefined.
    if ((flags & O_CREAT) != 0) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, int));
        va_end(rest);
    }
    return fails_now(SystemCall::openat) ? -1 : __real_openat(directory, name, flags, mode);
}

int __wrap_fstatat(int directory, const char* name, struct stat* status, int flags) {
    return fails_now(SystemCall::fstatat) ? -1 : __real_fstatat(directory, name, status, flags);
}

ssize_t __wrap_getdents64(int directory, void* block, size_t size) {
    return fails_now(SystemCall::getdents64) ? -1 : __real_getdents64(directory, block, size);
}

ssize_t __wrap_read(int descriptor, void* buffer, size_t size) {
    return fails_now(SystemCall::read) ? -1 : __real_read(descriptor, buffer, size);
}

ssize_t __wrap_write(int descriptor, const void* bytes, size_t size) {
    return fails_now(SystemCall::write) ? -1 : __real_write(descriptor, bytes, size);
}

int __wrap_close(int descriptor) {
    // The real close comes first so that fails_now sets errno last and the chosen error is the one
    // the caller sees.
    const int result = __real_close(descriptor);
    return fails_now(SystemCall::close) ? -1 : result;
}

int __wrap_unlinkat(int directory, const char* name, int flags) {
    return fails_now(SystemCall::unlinkat) ? -1 : __real_unlinkat(directory, name, flags);
}

// Called in the child, which shares the test's memory until it runs the program, so the
// failure it uses up is used up for the test too.
int __wrap_execve(const char* path, char* const arguments[], char* const environment[]) {
    return fails_now(SystemCall::execve) ? -1 : __real_execve(path, arguments, environment);
}

// An interrupted wait has waited for nothing; any other failure is reported after the child was
// reaped.
pid_t __wrap_waitpid(pid_t child, int* status, int options) {
    if (fails_now(SystemCall::waitpid)) {
        // The real wait below may overwrite errno, so the chosen error is kept and put back after
        // it.
        const int error = errno;
        if (error != EINTR) {
            __real_waitpid(child, status, options);
        }
        errno = error;
        return -1;
    }
    return __real_waitpid(child, status, options);
}

}  // extern "C"
