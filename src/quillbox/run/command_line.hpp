#pragma once

#include "quillbox/run/run.hpp"
#include "quillbox/run/stage.hpp"

namespace quillbox {

// Tests the command line and the node id, loads the error texts and splits the upload path.
Stage check_command_line(Run& run);

}  // namespace quillbox
