#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox::stages {

// A kept set's directory is named after its node and the local time it was made,
// NODE<id>-<yyyymmdd>-<hhmmss>, with -2, -3 ... behind it for another set of the same node in
// the same second: the names order the sets, and tell a set from anything else beside them.
std::string set_name(std::string_view node_id, std::string_view local_time);

// What a set's name tells.
struct SetName {
    std::string node_id;
    // When the set was made, in seconds on the local clock (see local_seconds).
    std::int64_t made = 0;
};

// Nothing for a name that is no set's.
std::optional<SetName> parse_set_name(std::string_view name);

// The local time as System::local_time gives it, "2026-12-24T12:00:00+0000", as seconds since
// 1970-01-01 00:00:00 on the local clock, the count a set's name is read into; nothing for a
// text that is no such time.
std::optional<std::int64_t> local_seconds(std::string_view local_time);

}  // namespace quillbox::stages
