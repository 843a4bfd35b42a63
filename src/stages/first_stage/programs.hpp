#pragma once

#include <string>

#include "stages/first_stage/step.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// COMSPEC, the interpreter QuillBox starts for the second stage, when it can serve as one.
Step<std::string> check_interpreter(System& system);

// QuillBox: QUILLBOX, or the program next to this one.
Step<std::string> find_quillbox(System& system);

}  // namespace quillbox::stages
