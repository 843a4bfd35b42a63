/*
 * Turns a time limit setting into seconds, with the default for unreadable text, and adds a fixed
 * margin.
 */
#include "stages/time_limit.hpp"

namespace quillbox::stages {

std::optional<std::chrono::seconds> parse_seconds(std::string_view text) {
    // Nine digits reach at most 999999999, which fits a 32-bit long, so stol cannot throw.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::chrono::seconds(std::stol(std::string(text)));
}

std::chrono::seconds longest_lock_hold(const std::optional<std::string>& time_limit_setting) {
    constexpr std::chrono::seconds allowance{120};
    std::optional<std::chrono::seconds> limit;
    if (time_limit_setting) {
        limit = parse_seconds(*time_limit_setting);
    }
    return limit.value_or(default_time_limit) + allowance;
}

}  // namespace quillbox::stages
