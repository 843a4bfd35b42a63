#pragma once

#include <optional>
#include <string>

#include "stages/sets/set_survey.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// Removes the set while holding its node, so that no first stage runs on the node meanwhile
// and none that runs now loses the set it works with. Why it was not removed; nothing once it
// is gone.
std::optional<std::string> remove_set(System& system, const std::string& kept_sets_directory,
                                      const FoundSet& set);

}  // namespace quillbox::stages
