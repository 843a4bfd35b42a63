#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quillbox/platform/platform.hpp"

namespace quillbox {

// The value of the first entry that begins with the name and "=", the name in exactly that
// case or ignoring case as the platform looks names up; nothing when there is no such entry.
std::optional<std::string> find_variable(Platform& platform, std::string_view name);

// As find_variable, with a missing variable read as the empty text.
std::string variable_value(Platform& platform, std::string_view name);

}  // namespace quillbox
