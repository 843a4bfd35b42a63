#include "os/posix/spawn.hpp"

#include <utility>

#include <spawn.h>
#include <unistd.h>

namespace quillbox::os {

namespace {

// Spawn attributes that are released however the start ends, and only when they were made.
class SpawnAttributes {
  public:
    SpawnAttributes() : error_(::posix_spawnattr_init(&attributes_)) {}
    ~SpawnAttributes() {
        // Releasing only frees what init took; there is nothing to do should it fail.
        if (error_ == 0) {
            ::posix_spawnattr_destroy(&attributes_);
        }
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // The error that kept the attributes from being made; 0 once they are.
    int error() const { return error_; }
    posix_spawnattr_t* get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
    int error_;
};

// Spawn file actions, released however the start ends, and only when they were made.
class SpawnFileActions {
  public:
    SpawnFileActions() : error_(::posix_spawn_file_actions_init(&actions_)) {}
    ~SpawnFileActions() {
        if (error_ == 0) {
            ::posix_spawn_file_actions_destroy(&actions_);
        }
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    int error() const { return error_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
    int error_;
};

Spawned refused(int error, std::string_view setting) {
    return Spawned{.child = 0, .error = error, .failed_setting = setting};
}

}  // namespace

Spawned spawn(const char* program, char* const arguments[], char* const environment[],
              const SpawnSettings& settings) {
    SpawnAttributes attributes;
    if (attributes.error() != 0) {
        return refused(attributes.error(), "its start settings could not be made");
    }
    short flags = 0;
    if (settings.default_signals != nullptr) {
        if (const int error =
                ::posix_spawnattr_setsigdefault(attributes.get(), settings.default_signals)) {
            return refused(error, "its signals could not be set back to their defaults");
        }
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    if (settings.group_mask != nullptr) {
        if (const int error = ::posix_spawnattr_setpgroup(attributes.get(), 0)) {
            return refused(error, "its process group could not be set");
        }
        if (const int error = ::posix_spawnattr_setsigmask(attributes.get(), settings.group_mask)) {
            return refused(error, "its signal mask could not be set");
        }
        flags |= POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK;
    }
    if (const int error = ::posix_spawnattr_setflags(attributes.get(), flags)) {
        return refused(error, "its start settings could not be applied");
    }
    SpawnFileActions actions;
    if (actions.error() != 0) {
        return refused(actions.error(), "its start settings could not be made");
    }
    // dup2 leaves the copy open across exec even when the original is close-on-exec.
    for (const auto& [from, to] : {std::pair{settings.output, STDOUT_FILENO},
                                   std::pair{settings.error_output, STDERR_FILENO}}) {
        if (from < 0) {
            continue;
        }
        if (const int error = ::posix_spawn_file_actions_adddup2(actions.get(), from, to)) {
            return refused(error, "its output could not be set");
        }
    }
    // posix_spawn reports why the program could not be run as its result, errno's values.
    pid_t child = 0;
    if (const int error = ::posix_spawn(&child, program, actions.get(), attributes.get(), arguments,
                                        environment)) {
        return refused(error, {});
    }
    return Spawned{.child = child, .error = 0, .failed_setting = {}};
}

}  // namespace quillbox::os
