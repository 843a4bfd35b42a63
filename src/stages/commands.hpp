#pragma once

#include "stages/system.hpp"

namespace quillbox::stages {

// Runs the command the program was started with (first, second, make-filearea or sets) and returns
// the process exit code.
int run_command(System& system);

}  // namespace quillbox::stages
