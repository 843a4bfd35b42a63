#pragma once

#include <string>

#include "stages/first_stage/node.hpp"
#include "stages/first_stage/report.hpp"
#include "stages/first_stage/work_files.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// Another first stage held the node for all of the wait, so the board wrote this upload's
// files there while that one ran. The node's DESC.SDI (unless a record names it for another
// upload's) and the drop file as read go, without the node's lock and without touching the
// node, into a set of this upload's own, so that its retry lists it with them; the DESC.SDI
// copied is recorded first in the waiting files' record, so that no later run on the node
// takes it for its own, even if this one is killed before its set is complete.
void keep_from_busy_node(System& system, Report& report, const std::string& node_directory,
                         const LockedNode& waited, const KeptSetToMake& to_make);

}  // namespace quillbox::stages
