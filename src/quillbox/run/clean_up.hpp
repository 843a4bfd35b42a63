#pragma once

#include <span>

#include "quillbox/run/run.hpp"

namespace quillbox {

using CleanUpStep = void (*)(Run&);

// The closing steps in order. Each is guarded on its own: a step that fails is passed over
// and the next one runs.
std::span<const CleanUpStep> clean_up_steps();

// The low 8 bits of the exit status.
int exit_code_of(const RunState& state);

}  // namespace quillbox
