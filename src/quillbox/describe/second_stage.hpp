#pragma once

#include "quillbox/run/run.hpp"
#include "quillbox/run/stage.hpp"

namespace quillbox {

// Runs the second stage through the command interpreter and waits for it. A caller name the
// interpreter would read as more than words, or a command over the length limit, is never
// started.
Stage run_second_stage(Run& run);

}  // namespace quillbox
