#pragma once

#include <optional>
#include <string>

#include "stages/first_stage/report.hpp"
#include "stages/first_stage/step.hpp"
#include "stages/first_stage/work_files.hpp"
#include "stages/kept_sets/kept_set.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// The board's DESC.SDI is this upload's from the moment the node is locked: it goes into the
// upload's own kept set (made for it) and out of the node before any check that can stop the
// run, so that no stop leaves it for the next upload. A DESC.SDI the left files' record names
// is an earlier upload's and is never taken; one that cannot be removed is added to that
// record, so that the next run knows it for this upload's. Nothing is taken when the node holds
// no regular DESC.SDI.
Check take_board_desc_sdi(System& system, Report& report, const std::string& node_directory,
                          const std::string& left_files_record, std::optional<KeptSet>& upload_set,
                          const KeptSetToMake& to_make);

}  // namespace quillbox::stages
