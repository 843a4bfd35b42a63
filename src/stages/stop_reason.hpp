#pragma once

#include <string>
#include <vector>

namespace quillbox::stages {

// What a run that does not list the upload leaves for it.
enum class Outcome {
    // Kept: a retry can list it once what stopped it, outside the upload, is mended.
    kept,
    // Refused: no retry can change the answer, so its set is kept apart from those to retry.
    refused,
};

// Why the first stage ends a run before QuillBox starts, and lines that say what the sysop can
// do about it. Every check that stops the run gives one, whatever it looked at.
struct StopReason {
    std::string reason;
    std::vector<std::string> hints;
    Outcome outcome = Outcome::kept;
};

}  // namespace quillbox::stages
