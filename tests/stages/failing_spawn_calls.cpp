#include "stages/failing_spawn_calls.hpp"

#include <optional>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

// The wrapped calls run in the child, which shares the test's memory until it runs the
// program: the failure it uses up and the start it counts are the test's own.

namespace quillbox::stages::testing {
namespace {

struct PendingFailure {
    SpawnCall call;
    int error;
};

std::optional<PendingFailure> pending;
SpawnCounts counts;

// The error this call is to fail with, used up by it; 0 when it goes through.
int failure_of(SpawnCall call) {
    if (!pending || pending->call != call) {
        return 0;
    }
    const int error = pending->error;
    pending.reset();
    return error;
}

void count_start(int change) {
    counts.programs_started += change;
}

}  // namespace

void fail_spawn_call(SpawnCall call, int error) {
    pending = PendingFailure{call, error};
}

SpawnCounts spawn_counts() {
    return counts;
}

void reset_spawn_calls() {
    pending.reset();
    counts = {};
}

}  // namespace quillbox::stages::testing

using quillbox::stages::testing::count_start;
using quillbox::stages::testing::failure_of;
using quillbox::stages::testing::SpawnCall;

extern "C" {

int __real_sigaction(int signal, const struct sigaction* action, struct sigaction* before);
int __real_setpgid(pid_t process, pid_t group);
int __real_pthread_sigmask(int how, const sigset_t* mask, sigset_t* before);
int __real_execve(const char* path, char* const arguments[], char* const environment[]);

int __wrap_sigaction(int signal, const struct sigaction* action, struct sigaction* before) {
    if (const int error = failure_of(SpawnCall::sigaction)) {
        errno = error;
        return -1;
    }
    return __real_sigaction(signal, action, before);
}

int __wrap_setpgid(pid_t process, pid_t group) {
    if (const int error = failure_of(SpawnCall::setpgid)) {
        errno = error;
        return -1;
    }
    return __real_setpgid(process, group);
}

// pthread_sigmask reports its failure as its result, not in errno.
int __wrap_pthread_sigmask(int how, const sigset_t* mask, sigset_t* before) {
    if (const int error = failure_of(SpawnCall::pthread_sigmask)) {
        return error;
    }
    return __real_pthread_sigmask(how, mask, before);
}

// Counted before the call, since one that works does not come back.
int __wrap_execve(const char* path, char* const arguments[], char* const environment[]) {
    if (const int error = failure_of(SpawnCall::execve)) {
        errno = error;
        return -1;
    }
    count_start(1);
    const int result = __real_execve(path, arguments, environment);
    count_start(-1);
    return result;
}

}  // extern "C"
