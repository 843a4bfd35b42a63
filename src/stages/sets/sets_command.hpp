#pragma once

#include <string>
#include <vector>

#include "stages/system.hpp"

namespace quillbox::stages {

// Lists the kept sets, kept and refused, oldest first, one line a set, or removes one of them
// or all older than an age; the exit code.
int run_sets_command(System& system, const std::vector<std::string>& arguments);

}  // namespace quillbox::stages
