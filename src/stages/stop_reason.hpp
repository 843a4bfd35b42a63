#pragma once

#include <string>
#include <vector>

namespace quillbox::stages {

// Why the first stage ends a run before QuillBox starts, and lines that say what the sysop can
// do about it. Every check that stops the run gives one, whatever it looked at.
struct StopReason {
    std::string reason;
    std::vector<std::string> hints;
};

}  // namespace quillbox::stages
