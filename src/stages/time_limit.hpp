#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox::stages {

// How long QuillBox and all it starts may take when QUILLBOX_TIME_LIMIT does not say: long
// enough for a second stage that scans the upload for viruses.
inline constexpr std::chrono::seconds default_time_limit{1800};

// A whole number of seconds as a setting writes it; nothing for anything else.
std::optional<std::chrono::seconds> parse_seconds(std::string_view text);

// How long a lock the stages make on a share can stand while its holder still runs. The file
// list is held by the second stage, which the first stage stops at the time limit, and the log
// for one line's append; a lock older than this was left by a stage that was killed, or by a
// machine that went down. The time limit as QUILLBOX_TIME_LIMIT sets it (its default when it
// is unset or no number), with time for the stop and for two machines' clocks to differ.
std::chrono::seconds longest_lock_hold(const std::optional<std::string>& time_limit_setting);

}  // namespace quillbox::stages
