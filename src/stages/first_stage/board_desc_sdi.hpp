#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stages/first_stage/board_files.hpp"
#include "stages/first_stage/report.hpp"
#include "stages/first_stage/step.hpp"
#include "stages/first_stage/work_files.hpp"
#include "stages/kept_sets/kept_set.hpp"
#include "stages/kept_sets/leftovers.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// The board's DESC.SDI in the node, unless a record names it: the left files' one, as a file an
// earlier run could not remove, or the waiting files' one, as the DESC.SDI of an upload that
// gave up waiting for the node. Nothing when the node holds no regular DESC.SDI.
struct BoardDescSdi {
    std::string path;
    // Its name in the node, as spelled there.
    std::string name;
    std::string bytes;
    // As the records name it; nothing when it went before it could be told.
    std::optional<LeftFile> fingerprint;
    // What the left files' record held when it was looked through.
    std::vector<LeftFile> left_files;
};
std::optional<BoardDescSdi> find_board_desc_sdi(System& system, const std::string& node_directory,
                                                const std::string& left_files_record,
                                                const std::string& waiting_files_record);

// The board's DESC.SDI is this upload's from the moment the node is locked: it goes into the
// upload's own kept set (made for it) and out of the node before any check that can stop the
// run, so that no stop leaves it for the next upload. A DESC.SDI the left files' record names
// is an earlier upload's and is never taken; one that cannot be removed is added to that
// record, so that the next run knows it for this upload's. Nothing is taken when the node holds
// no regular DESC.SDI.
// What was read of the node while the board's DESC.SDI was taken, for the run to go on with
// rather than read it again.
struct TakenFromNode {
    // The DESC.SDI as it went into the upload's kept set.
    std::optional<std::string> desc_sdi;
    // The drop file, read to complete the set.
    std::optional<Step<DropFileRead>> drop_file;
};
Check take_board_desc_sdi(System& system, Report& report, const std::string& node_directory,
                          const std::string& left_files_record,
                          const std::string& waiting_files_record,
                          std::optional<KeptSet>& upload_set, const KeptSetToMake& to_make,
                          TakenFromNode& taken);

}  // namespace quillbox::stages
