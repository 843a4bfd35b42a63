#pragma once

#include <cstdint>

#include "quillbox/platform/console_writer.hpp"
#include "quillbox/platform/file_channel.hpp"
#include "quillbox/platform/platform.hpp"
#include "quillbox/run/run_state.hpp"
#include "quillbox/run/stage.hpp"

namespace quillbox {

// Everything a stage works with: the platform, the single file channel, the console and the
// shared run state.
struct Run {
    explicit Run(Platform& run_platform)
        : platform(run_platform), channel(run_platform), console(run_platform) {}

    Platform& platform;
    FileChannel channel;
    ConsoleWriter console;
    RunState state;
};

// Sets the exit status and leaves the rest of the current stage undone.
inline Stage end_run_early(Run& run, std::int16_t exit_status) {
    run.state.exit_status = exit_status;
    return Stage::clean_up;
}

}  // namespace quillbox
