#pragma once

#include "quillbox/run/run.hpp"
#include "quillbox/run/stage.hpp"

namespace quillbox {

// FILEAREA.DAT holds one 303-byte record per file area; the area's directory is the path
// text behind the length byte at offset 31.
inline constexpr std::size_t file_area_record_size = 303;

// Opens FILEAREA.DAT only to learn that it is there.
Stage probe_file_areas(Run& run);

// Takes the ordinal of the first record whose path equals the upload directory as the area
// number, or ends the run when none does.
Stage search_file_areas(Run& run);

}  // namespace quillbox
