#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillbox::interpreter {

// The directory that holds quilbx2.sh: QUILLBOX_BATCH_DIR, else this program's own directory,
// else, when that holds no quilbx2.sh, the directory of the entry point the first stage was
// called by (QUILLBOX_ENTRY_POINT), as for a checkout, whose programs lie in build/.
std::string batch_directory();

// The stages program's second stage of this very build, run with its arguments in this
// process, returning its exit status.
using OwnSecondStage = std::function<int(const std::vector<std::string>& arguments)>;

// Runs the second stage with its arguments and returns its exit status. The sample second
// stage as this project ships it only starts the stages program's second stage; when that
// program is this build's (QUILLBOX_STAGES names none, or the one built beside this program),
// its second stage runs here, with no program started at all, else the program is started at
// once, found as the sample would find it. Any other quilbx2.sh, a sysop's own, runs with
// bash, as it always has.
int run_second_stage(const std::string& second_stage, const std::string& batch_directory,
                     const std::vector<std::string>& arguments, const OwnSecondStage& own);

}  // namespace quillbox::interpreter
