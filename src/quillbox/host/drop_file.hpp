#pragma once

#include "quillbox/run/run.hpp"
#include "quillbox/run/stage.hpp"

namespace quillbox {

Stage open_drop_file(Run& run);

// The caller name is the drop file's caller-name line, exactly as stored; nothing after it is
// read.
Stage read_drop_file(Run& run);

}  // namespace quillbox
