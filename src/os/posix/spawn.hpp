#pragma once

#include <string_view>

#include <signal.h>
#include <sys/types.h>

namespace quillbox::os {

// Ignores the signal in this program only. When it was not ignored already, it is kept among
// the signals set aside, which the programs this one starts get back at their default, so
// that they see it as this program was given it.
void ignore_in_this_program(int signal);
// The signals ignore_in_this_program took from their default.
const sigset_t& signals_set_aside();

// What the child is given before the program runs in it.
struct SpawnSettings {
    // The signals whose disposition goes back to the default in the child; any other keeps
    // what this program has, which for a program without handlers is what it was given.
    const sigset_t* default_signals = nullptr;
    // With a mask, the child starts in a process group of its own, with that signal mask;
    // without one, it starts with the mask this program has.
    const sigset_t* group_mask = nullptr;
    // Standard input from /dev/null instead of this program's.
    bool no_input = false;
    // Descriptors the child gets as its standard output and error instead of this program's;
    // -1 leaves it this program's.
    int output = -1;
    int error_output = -1;
    // The child's working directory; none leaves it this program's.
    const char* directory = nullptr;
};

// How a start went: the child, or the errno value of the step that failed. When a setting
// could not be made the program was not run, since it would have run set up only in part.
struct Spawned {
    pid_t child = 0;
    int error = 0;
    // The setting that could not be made, in a sysop's words ("its signal mask could not be
    // set"); empty when the start itself failed, or went through.
    std::string_view failed_setting;
};

// Starts the program with vfork and execve, making in the child only the settings asked for:
// each a system call of the child before the program runs, where a general spawn sets back
// every signal there is. A child that could not be set up or run is waited for before this
// returns.
Spawned spawn(const char* program, char* const arguments[], char* const environment[],
              const SpawnSettings& settings);

}  // namespace quillbox::os
