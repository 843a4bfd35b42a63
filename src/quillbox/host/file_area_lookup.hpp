#pragma once

#include "quillbox/run/run.hpp"
#include "quillbox/run/stage.hpp"

namespace quillbox {

// Opens FILEAREA.DAT only to learn that it is there.
Stage probe_file_areas(Run& run);

// Takes the ordinal of the first record whose path equals the upload directory as the area
// number, or ends the run when none does.
Stage search_file_areas(Run& run);

}  // namespace quillbox
