#pragma once

// The calls the child makes to set itself up and run a program, each wrapped at link time
// (-Wl,--wrap) in the program that tests their failures, so that one of them can be made to
// fail with a chosen error while the stages' system starts programs as it does in the real
// program.

namespace quillbox::stages::testing {

enum class SpawnCall {
    sigaction,
    setpgid,
    pthread_sigmask,
    execve,
};

// From now on, the first call of that kind fails with error, once.
void fail_spawn_call(SpawnCall call, int error);

// What was made since the counts were last cleared: programs truly started.
struct SpawnCounts {
    int programs_started = 0;
};
SpawnCounts spawn_counts();
// Clears the counts and takes back a failure that has not happened yet.
void reset_spawn_calls();

}  // namespace quillbox::stages::testing
