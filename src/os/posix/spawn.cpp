#include "os/posix/spawn.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace quillbox::os {

namespace {

sigset_t set_aside = [] {
    sigset_t none;
    sigemptyset(&none);
    return none;
}();

// The steps the child takes before the program runs, in order, as the report names them.
enum class ChildStep {
    none,
    default_signals,
    process_group,
    input,
    output,
    directory,
    signal_mask,
    run
};

std::string_view setting_text(ChildStep step) {
    switch (step) {
        case ChildStep::default_signals:
            return "its signals could not be set back to their defaults";
        case ChildStep::process_group:
            return "its process group could not be set";
        case ChildStep::input:
            return "its standard input could not be opened";
        case ChildStep::output:
            return "its output could not be set";
        case ChildStep::directory:
            return "its working directory could not be changed";
        case ChildStep::signal_mask:
            return "its signal mask could not be set";
        case ChildStep::none:
        case ChildStep::run:
            break;
    }
    return {};
}

// What the child leaves for the parent when it could not run the program. The child of vfork
// writes into the parent's memory, which the compiler must not take for unchanged.
struct ChildFailure {
    volatile int error = 0;
    volatile ChildStep step = ChildStep::none;
};

// Tells the parent which step failed, and why, and ends the child without running this
// program's exit handlers, which belong to the parent.
[[noreturn]] void leave(ChildFailure& failure, ChildStep step) {
    failure.error = errno;
    failure.step = step;
    ::_exit(127);
}

// The child's side: it borrows the parent's memory and stack until execve, so it only makes
// system calls and leaves by execve or _exit, never by returning.
[[noreturn]] void become(const char* program, char* const arguments[], char* const environment[],
                         const SpawnSettings& settings, const sigset_t& mask,
                         ChildFailure& failure) {
    if (settings.default_signals != nullptr) {
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) {
            if (sigismember(settings.default_signals, signal) == 1 &&
                ::sigaction(signal, &defaults, nullptr) != 0) {
                leave(failure, ChildStep::default_signals);
            }
        }
    }
    if (settings.group_mask != nullptr && ::setpgid(0, 0) != 0) {
        leave(failure, ChildStep::process_group);
    }
    if (settings.no_input) {
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing < 0 || (nothing != STDIN_FILENO && ::dup2(nothing, STDIN_FILENO) < 0)) {
            leave(failure, ChildStep::input);
        }
        if (nothing != STDIN_FILENO) {
            ::close(nothing);
        }
    }
    // dup2 leaves the copy open across execve even when the original is close-on-exec.
    if ((settings.output >= 0 && ::dup2(settings.output, STDOUT_FILENO) < 0) ||
        (settings.error_output >= 0 && ::dup2(settings.error_output, STDERR_FILENO) < 0)) {
        leave(failure, ChildStep::output);
    }
    if (settings.directory != nullptr && ::chdir(settings.directory) != 0) {
        leave(failure, ChildStep::directory);
    }
    // pthread_sigmask reports its failure as its result.
    if (const int error = ::pthread_sigmask(
            SIG_SETMASK, settings.group_mask != nullptr ? settings.group_mask : &mask, nullptr)) {
        errno = error;
        leave(failure, ChildStep::signal_mask);
    }
    ::execve(program, arguments, environment);
    leave(failure, ChildStep::run);
}

}  // namespace

void ignore_in_this_program(int signal) {
    if (::signal(signal, SIG_IGN) != SIG_IGN) {
        sigaddset(&set_aside, signal);
    }
}

const sigset_t& signals_set_aside() {
    return set_aside;
}

Spawned spawn(const char* program, char* const arguments[], char* const environment[],
              const SpawnSettings& settings) {
    // Every signal is held while the child borrows this program's memory, so no handler can
    // run in the child before its dispositions and mask are its own.
    sigset_t all;
    sigset_t mask;
    sigfillset(&all);
    if (::sigprocmask(SIG_SETMASK, &all, &mask) != 0) {
        return Spawned{.child = 0,
                       .error = errno,
                       .failed_setting = "its signals could not be held while it started"};
    }
    ChildFailure failure;
    const pid_t child = ::vfork();
    if (child == 0) {
        become(program, arguments, environment, settings, mask, failure);
    }
    const int start_error = errno;
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (child < 0) {
        return Spawned{.child = 0, .error = start_error, .failed_setting = {}};
    }
    if (failure.error != 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return Spawned{
            .child = 0, .error = failure.error, .failed_setting = setting_text(failure.step)};
    }
    return Spawned{.child = child, .error = 0, .failed_setting = {}};
}

}  // namespace quillbox::os
