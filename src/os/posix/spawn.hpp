#pragma once

#include <string_view>

#include <signal.h>
#include <sys/types.h>

namespace quillbox::os {

// What the child is given before the program runs in it.
struct SpawnSettings {
    // The signals whose disposition goes back to the default in the child.
    const sigset_t* default_signals = nullptr;
    // With a mask, the child starts in a process group of its own, with that signal mask.
    const sigset_t* group_mask = nullptr;
    // Descriptors the child gets as its standard output and error instead of this program's.
    int output = -1;
    int error_output = -1;
};

// How a start went: the child, or the errno value of the step that failed. When a setting
// could not be made no child was started, since it would have run set up only in part.
struct Spawned {
    pid_t child = 0;
    int error = 0;
    // The setting that could not be made, in a sysop's words ("its signal mask could not be
    // set"); empty when the start itself failed, or went through.
    std::string_view failed_setting;
};

// Starts the program with posix_spawn, its settings made and checked one by one first.
Spawned spawn(const char* program, char* const arguments[], char* const environment[],
              const SpawnSettings& settings);

}  // namespace quillbox::os
