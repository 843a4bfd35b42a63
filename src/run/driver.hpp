#pragma once

#include "platform/host.hpp"

namespace quillbox {

// Runs one upload from the command line to the closing banner; returns the exit code.
int run_program(Host& host);

}  // namespace quillbox
