#pragma once

#include <string>

#include "run/run.hpp"
#include "run/run_state.hpp"
#include "run/stage.hpp"

namespace quillbox {

inline constexpr std::size_t longest_second_stage_command = 124;

// "QUILBX2 ", the area number, the edit flag and the caller name, separated by blanks.
std::string second_stage_command(const RunState& state);

// Runs the second stage through the command interpreter and waits for it. A caller name the
// interpreter would read as more than words, or a command over the length limit, is never
// started.
Stage run_second_stage(Run& run);

}  // namespace quillbox
