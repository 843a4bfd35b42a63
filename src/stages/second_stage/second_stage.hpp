#pragma once

#include <string>
#include <vector>

#include "stages/system.hpp"

namespace quillbox::stages {

// The `second` command: the sample second stage's usage on --help, else the listing
// (list_upload). Returns the exit code.
int run_second_stage(System& system, const std::vector<std::string>& arguments);

}  // namespace quillbox::stages
