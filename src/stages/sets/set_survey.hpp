#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stages/kept_sets/kept_set.hpp"
#include "stages/kept_sets/set_name.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// One set as the kept sets' directory holds it.
struct FoundSet {
    std::string directory;
    // The directory's own name, and what it tells.
    std::string entry_name;
    SetName name;
    // Kept apart, in the refused sets' directory: no retry can list it.
    bool refused = false;
    // Nothing for a damaged set, one whose UPLOAD record is missing or cannot be read, and
    // then what is wrong with it.
    std::optional<UploadRecord> upload;
    std::string damage;
    // Its upload was listed, but the set could not be removed then.
    bool listed = false;
};

// Every set in the kept sets' directory and in the refused sets' directory within it, oldest
// first; what is no set there (the node locks, the records of left files, anything else) is
// passed over. Nothing when the directory is not there yet; raises when it is no directory or
// cannot be listed.
std::vector<FoundSet> survey_sets(System& system, const std::string& kept_sets_directory);

}  // namespace quillbox::stages
