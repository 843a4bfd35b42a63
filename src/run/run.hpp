#pragma once

#include <cstdint>

#include "platform/console_writer.hpp"
#include "platform/file_channel.hpp"
#include "platform/host.hpp"
#include "run/run_state.hpp"
#include "run/stage.hpp"

namespace quillbox {

// Everything a stage works with: the host, the single file channel, the console and the
// shared run state.
struct Run {
    explicit Run(Host& run_host) : host(run_host), channel(run_host), console(run_host) {}

    Host& host;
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
