#pragma once

#include "quillbox/run/run.hpp"
#include "quillbox/run/stage.hpp"

namespace quillbox {

// Opening FILE_ID.DIZ succeeds only when it is there; a failure counts as its absence.
Stage probe_file_id(Run& run);
Stage probe_desc_sdi(Run& run);

// Reads the found description files into the description lines, merging the first DESC.SDI
// line with FILE_ID.DIZ, and chooses the edit flag.
Stage collect_description(Run& run);

}  // namespace quillbox
