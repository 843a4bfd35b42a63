/*
 * Turns a node id and a local time into the name of a kept set, and reads such a name back into
 * its id and a count of seconds. A name being read and a full time text are cut at fixed positions
 * and go through the same conversion, so the two counts can be subtracted from each other. Neither
 * looks at the offset from UTC.
 */
#include "stages/kept_sets/set_name.hpp"

#include <chrono>

#include "board/node_work_directory.hpp"

namespace quillbox::stages {

namespace {

constexpr std::string_view prefix = "NODE";

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Needs digits only, checked by the caller; the fields passed here have at most four, so the int
// cannot overflow.
int number_of(std::string_view digits) {
    int number = 0;
    for (const char c : digits) {
        number = number * 10 + (c - '0');
    }
    return number;
}

// Seconds since 1970-01-01 00:00:00 of a date and time of day, each given as its digits;
// nothing for a date or time that is none.
std::optional<std::int64_t> seconds_of(std::string_view year, std::string_view month,
                                       std::string_view day, std::string_view hour,
                                       std::string_view minute, std::string_view second) {
    for (const std::string_view digits : {year, month, day, hour, minute, second}) {
        if (!all_digits(digits)) {
            return std::nullopt;
        }
    }
    const std::chrono::year_month_day date{std::chrono::year(number_of(year)),
                                           std::chrono::month(number_of(month)),
                                           std::chrono::day(number_of(day))};
    const int hours = number_of(hour);
    const int minutes = number_of(minute);
    const int seconds = number_of(second);
    // ok() refuses days the calendar lacks, such as 30 February or month 00; a leap second, 60, is
    // refused too.
    if (!date.ok() || hours > 23 || minutes > 59 || seconds > 59) {
        return std::nullopt;
    }
    const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    // 1970-01-02 01:00:00 gives 1 * 86400 + 1 * 3600 = 90000.
    return days * 86400 + hours * 3600 + minutes * 60 + seconds;
}

}  // namespace

// "2026-12-24T12:00:00+0000" gives "20261224-120000".
std::string set_name(std::string_view node_id, std::string_view local_time) {
    std::string digits;
    // The first 19 characters end with the seconds; going on would add the digits of the offset to
    // the name.
    for (const char c : local_time.substr(0, 19)) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
        if (c == 'T') {
            digits += '-';
        }
    }
    return std::string(prefix) + std::string(node_id) + "-" + digits;
}

std::optional<SetName> parse_set_name(std::string_view name) {
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || !board::is_node_id(name.substr(0, dash))) {
        return std::nullopt;
    }
    // For "NODE1-20261224-120000-2" the id is "1" and the time "20261224-120000-2", whose number
    // starts at index 16.
    SetName set{std::string(name.substr(0, dash))};
    const std::string_view time = name.substr(dash + 1);
    // yyyymmdd-hhmmss, then nothing or a dash and the set's number within its second.
    if (time.size() < 15 || time[8] != '-' ||
        (time.size() > 15 && (time[15] != '-' || !all_digits(time.substr(16))))) {
        // A dash with no number behind it ends here too, as all_digits refuses an empty text.
        return std::nullopt;
    }
    const std::optional<std::int64_t> made =
        seconds_of(time.substr(0, 4), time.substr(4, 2), time.substr(6, 2), time.substr(9, 2),
                   time.substr(11, 2), time.substr(13, 2));
    if (!made) {
        return std::nullopt;
    }
    // The number within the second is dropped, so sets of one node made in the same second get
    // equal times.
    set.made = *made;
    return set;
}

std::optional<std::int64_t> local_seconds(std::string_view local_time) {
    // The length is tested first, so that the indexes after it stay inside the text.
    if (local_time.size() < 19 || local_time[4] != '-' || local_time[7] != '-' ||
        local_time[10] != 'T' || local_time[13] != ':' || local_time[16] != ':') {
        return std::nullopt;
    }
    return seconds_of(local_time.substr(0, 4), local_time.substr(5, 2), local_time.substr(8, 2),
                      local_time.substr(11, 2), local_time.substr(14, 2), local_time.substr(17, 2));
}

}  // namespace quillbox::stages
