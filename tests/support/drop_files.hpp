#pragma once

#include <string>
#include <string_view>

namespace quillbox::testing {

// A DOOR.SYS of the given number of lines, each "LINE<n>" but line 10, the caller name, and each
// followed by the given line end.
inline std::string drop_file(std::string_view caller_name, int lines = 10,
                             std::string_view line_end = "\r\n") {
    std::string bytes;
    for (int number = 1; number <= lines; ++number) {
        bytes += number == 10 ? std::string(caller_name) : "LINE" + std::to_string(number);
        bytes += line_end;
    }
    return bytes;
}

}  // namespace quillbox::testing
