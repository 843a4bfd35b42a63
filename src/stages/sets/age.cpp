/*
 * Converts between an age as text and a count of seconds, both ways through one table of units.
 */
#include "stages/sets/age.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace quillbox::stages {

namespace {

// Largest unit first: format_age takes the first one that fits, so 90000 seconds give "1d" and not
// "25h".
constexpr std::array<std::pair<char, std::int64_t>, 3> units = {
    {{'d', 86400}, {'h', 3600}, {'m', 60}}};

// Enough for any age a set can have, and far from overflowing the count of seconds.
constexpr std::size_t longest_number = 6;

}  // namespace

std::optional<std::int64_t> parse_age(std::string_view text) {
    // At least one digit and a unit; at most six digits, so the largest result, 999999d, is
    // 86399913600 seconds.
    if (text.size() < 2 || text.size() > longest_number + 1) {
        return std::nullopt;
    }
    const std::string_view digits = text.substr(0, text.size() - 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t number = 0;
    for (const char c : digits) {
        number = number * 10 + (c - '0');
    }
    const char unit = text.back();
    for (const auto& [name, seconds] : units) {
        if (unit == name || unit == name - 'a' + 'A') {
            return number * seconds;
        }
    }
    return std::nullopt;
}

std::string format_age(std::int64_t seconds) {
    for (const auto& [name, length] : units) {
        if (seconds >= length) {
            return std::to_string(seconds / length) + name;
        }
    }
    // Reached below one minute, so 59 seconds show as "0m" too.
    return "0m";
}

}  // namespace quillbox::stages
