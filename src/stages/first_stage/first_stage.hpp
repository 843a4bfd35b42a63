#pragma once

#include <string>
#include <vector>

#include "stages/system.hpp"

namespace quillbox::stages {

// The first stage's own exit codes; QuillBox's are 0, 1, 2 and 255.
inline constexpr int stopped_before_run = 3;
inline constexpr int not_listed_after_run = 4;
// Before QuillBox ran or after: no retry can list the upload.
inline constexpr int upload_refused = 5;

// The first stage, as the board runs it right after an upload with the upload's DOS path (and
// perhaps its host path), or as a sysop runs it to retry a kept set: checks everything QuillBox
// would take quietly, puts the node's work files in place, keeps what a retry needs, runs
// QuillBox and learns from the second stage whether the upload was listed. Returns the exit
// code; every run ends with one log line.
int run_first_stage(System& system, const std::vector<std::string>& arguments);

}  // namespace quillbox::stages
