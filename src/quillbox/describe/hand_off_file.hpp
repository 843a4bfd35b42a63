#pragma once

#include "quillbox/run/run.hpp"
#include "quillbox/run/stage.hpp"

namespace quillbox {

// Writes QUILLBOX.TMP: the upload file name and the description as one file-listing entry
// whose text starts in column 14. The file is closed before the second stage may read it.
Stage write_hand_off(Run& run);

}  // namespace quillbox
