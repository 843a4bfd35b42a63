/*
 * Decides whether the run can go on and passes the upload's name and directory on through the run
 * state; either refusal prints its own message and goes to clean-up with status 2.
 */
#include "quillbox/run/command_line.hpp"

#include "board/upload_path.hpp"
#include "quillbox/run/work_paths.hpp"

namespace quillbox {

namespace {

constexpr std::int16_t usage_exit_status = 2;

}  // namespace

Stage check_command_line(Run& run) {
    const std::string upload_path = board::normalise_command_tail(run.platform.command_tail());
    // The /? counts anywhere in the tail, not only at its start.
    if (upload_path.empty() || upload_path.find("/?") != std::string::npos) {
        run.console.line("QUILLBOX.EXE is to be run from QUILBX1.BAT (see documentation file).");
        return end_run_early(run, usage_exit_status);
    }
    run.state.error_texts.load();
    if (node_id(run.platform).empty()) {
        run.console.line("Environment variable WCNODEID must be set.");
        return end_run_early(run, usage_exit_status);
    }
    // Reached only when both tests have passed; after an early end the name and directory keep
    // their empty defaults.
    board::UploadPathParts parts = board::split_upload_path(upload_path);
    run.state.upload_file_name = std::move(parts.file_name);
    run.state.upload_directory = std::move(parts.directory);
    return Stage::probe_file_areas;
}

}  // namespace quillbox
