#pragma once

#include "quillbox/platform/platform.hpp"

namespace quillbox {

// Runs one upload from the command line to the closing banner; returns the exit code.
int run_program(Platform& platform);

}  // namespace quillbox
