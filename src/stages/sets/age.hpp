#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox::stages {

// An age as a sysop gives it: a number and its unit, d for days, h for hours or m for
// minutes, in either letter case ("30d", "12h"); in seconds. Nothing for any other text.
std::optional<std::int64_t> parse_age(std::string_view text);

// The age in the largest of those units it fills, rounded down: "3d", "5h", "12m"; an age below
// nothing (a clock set back) is "0m".
std::string format_age(std::int64_t seconds);

}  // namespace quillbox::stages
