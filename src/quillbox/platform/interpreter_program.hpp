#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillbox {

// The interpreter the second stage is started with when COMSPEC is unset: this file in the
// root directory of the current drive.
inline constexpr std::string_view default_interpreter = "COMMAND.COM";

// The program COMSPEC names, as it stands; nothing when COMSPEC is unset, which leaves the
// default interpreter. An empty value names no program at all and raises 5.
std::optional<std::string_view> interpreter_named_by(const std::optional<std::string>& comspec);

}  // namespace quillbox
