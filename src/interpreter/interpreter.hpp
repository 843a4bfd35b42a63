#pragma once

#include <string>
#include <vector>

#include "interpreter/second_stage.hpp"

namespace quillbox::interpreter {

// Runs the command QuillBox gives its interpreter, /C and the command text, and returns the
// exit status: the second stage's, or 1 for a command refused.
int run_command(const std::vector<std::string>& arguments, const OwnSecondStage& own);

}  // namespace quillbox::interpreter
