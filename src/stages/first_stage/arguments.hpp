#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stages/first_stage/report.hpp"
#include "stages/first_stage/step.hpp"
#include "stages/kept_sets/kept_set.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// What the first stage was started with.
struct TakenArguments {
    // The upload as FILEAREA.DAT and QuillBox know it.
    std::string dos_path;
    // The same file as the board's system names it; empty when the board gave none.
    std::string given_host_path;
    // For a retry, the kept set it lists again.
    std::optional<KeptSet> retried_set;
};

// True when the first argument is the retry option, whatever follows it.
bool asks_for_retry(const std::vector<std::string>& arguments);

// DOS-PATH [HOST-PATH-OF-UPLOAD], or the retry option and a kept set; the upload path must be
// one QuillBox can match.
Step<TakenArguments> take_arguments(System& system, Report& report,
                                    const std::vector<std::string>& arguments);

}  // namespace quillbox::stages
