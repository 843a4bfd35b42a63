/*
 * Supplies the closing steps as a fixed table of functions for the driver to call one by one, and
 * turns the final exit status into the process exit code.
 */
#include "quillbox/run/clean_up.hpp"

#include <array>

#include "quillbox/run/work_paths.hpp"

namespace quillbox {

namespace {

// The name is a template argument so that each instantiation is a plain function that fits
// CleanUpStep.
template <const std::string_view& FileName>
void delete_work_file(Run& run) {
    run.channel.remove(work_file_path(run.platform, FileName));
}

void print_blank_line(Run& run) {
    run.console.end_line();
}

void print_banner(Run& run) {
    run.console.line(run.state.display_name + " version " + run.state.version);
}

constexpr std::array<CleanUpStep, 6> steps = {
    delete_work_file<board::file_id_diz>,
    delete_work_file<board::desc_sdi>,
    delete_work_file<board::file_area_list>,
    delete_work_file<board::hand_off_file>,
    print_blank_line,
    print_banner,
};

}  // namespace

std::span<const CleanUpStep> clean_up_steps() {
    return steps;
}

int exit_code_of(const RunState& state) {
    // The unsigned casts keep the result within 0 to 255: a status of -1 becomes 65535, then 255.
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(state.exit_status));
}

}  // namespace quillbox
