#pragma once

#include "quillbox/run/run.hpp"
#include "quillbox/run/stage.hpp"

namespace quillbox {

Stage open_drop_file(Run& run);

// The caller name is DOOR.SYS line 10, exactly as stored; nothing after it is read.
Stage read_drop_file(Run& run);

}  // namespace quillbox
