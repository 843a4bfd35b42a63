#pragma once

#include <string>
#include <vector>

namespace quillbox::stages {

// Why the first stage ends a run before QuillBox starts, and lines that say what the sysop can
// do about it. Every check that stops the run gives one, whatever it looked at.
struct StopReason {
    std::string reason;
    std::vector<std::string> hints;
    // The upload as the board named it is at fault, so a retry of its kept set would stop the
    // same way: the log offers none.
    bool retry_repeats_it = false;
};

}  // namespace quillbox::stages
