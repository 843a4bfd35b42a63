#include "stages/failing_spawn_calls.hpp"

#include <optional>

#include <spawn.h>

namespace quillbox::stages::testing {
namespace {

struct PendingFailure {
    SpawnCall call;
    int error;
};

std::optional<PendingFailure> pending;
SpawnCounts counts;

// The error this call is to fail with, used up by it; 0 when it goes through. These calls
// report their failure as their result, not in errno.
int failure_of(SpawnCall call) {
    if (!pending || pending->call != call) {
        return 0;
    }
    const int error = pending->error;
    pending.reset();
    return error;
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

using quillbox::stages::testing::counts;
using quillbox::stages::testing::failure_of;
using quillbox::stages::testing::SpawnCall;

extern "C" {

int __real_posix_spawnattr_init(posix_spawnattr_t* attributes);
int __real_posix_spawnattr_destroy(posix_spawnattr_t* attributes);
int __real_posix_spawnattr_setsigdefault(posix_spawnattr_t* attributes, const sigset_t* signals);
int __real_posix_spawnattr_setpgroup(posix_spawnattr_t* attributes, pid_t group);
int __real_posix_spawnattr_setsigmask(posix_spawnattr_t* attributes, const sigset_t* mask);
int __real_posix_spawnattr_setflags(posix_spawnattr_t* attributes, short flags);
int __real_posix_spawn(pid_t* child, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const arguments[],
                       char* const environment[]);

int __wrap_posix_spawnattr_init(posix_spawnattr_t* attributes) {
    if (const int error = failure_of(SpawnCall::posix_spawnattr_init)) {
        return error;
    }
    const int result = __real_posix_spawnattr_init(attributes);
    counts.attributes_made += result == 0 ? 1 : 0;
    return result;
}

int __wrap_posix_spawnattr_destroy(posix_spawnattr_t* attributes) {
    ++counts.attributes_released;
    return __real_posix_spawnattr_destroy(attributes);
}

int __wrap_posix_spawnattr_setsigdefault(posix_spawnattr_t* attributes, const sigset_t* signals) {
    if (const int error = failure_of(SpawnCall::posix_spawnattr_setsigdefault)) {
        return error;
    }
    return __real_posix_spawnattr_setsigdefault(attributes, signals);
}

int __wrap_posix_spawnattr_setpgroup(posix_spawnattr_t* attributes, pid_t group) {
    if (const int error = failure_of(SpawnCall::posix_spawnattr_setpgroup)) {
        return error;
    }
    return __real_posix_spawnattr_setpgroup(attributes, group);
}

int __wrap_posix_spawnattr_setsigmask(posix_spawnattr_t* attributes, const sigset_t* mask) {
    if (const int error = failure_of(SpawnCall::posix_spawnattr_setsigmask)) {
        return error;
    }
    return __real_posix_spawnattr_setsigmask(attributes, mask);
}

int __wrap_posix_spawnattr_setflags(posix_spawnattr_t* attributes, short flags) {
    if (const int error = failure_of(SpawnCall::posix_spawnattr_setflags)) {
        return error;
    }
    return __real_posix_spawnattr_setflags(attributes, flags);
}

int __wrap_posix_spawn(pid_t* child, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const arguments[],
                       char* const environment[]) {
    if (const int error = failure_of(SpawnCall::posix_spawn)) {
        return error;
    }
    const int result = __real_posix_spawn(child, path, actions, attributes, arguments, environment);
    counts.programs_started += result == 0 ? 1 : 0;
    return result;
}

}  // extern "C"
