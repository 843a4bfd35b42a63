#pragma once

#include "stages/system.hpp"

namespace quillbox::stages {

// Runs the command the program was started with (first, second or make-filearea) and returns
// the process exit code.
int run_command(System& system);

}  // namespace quillbox::stages
