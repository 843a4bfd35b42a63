#include "stages/door32_sys.hpp"

#include <algorithm>
#include <vector>

#include "board/dos_text.hpp"

namespace quillbox::stages {

namespace {

constexpr std::size_t door32_lines = 11;
constexpr std::size_t real_name_line = 6;

bool is_number(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const char* const comm_types = "0 (local), 1 (serial) or 2 (telnet)";

}  // namespace

Door32Reading read_door32_sys(std::string_view bytes, std::string_view shown_as) {
    // One line more than a DOOR32.SYS holds tells a longer file apart.
    std::vector<std::string> lines = board::dos_text_lines(bytes, door32_lines + 2);
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    if (lines.empty() || !is_number(lines.front())) {
        return {};
    }
    const std::string name(shown_as);
    const auto refused = [&](std::string why) {
        return Door32Reading{
            std::nullopt,
            StopReason{name + " is neither a DOOR.SYS nor a DOOR32.SYS: " + why,
                       {"a DOOR.SYS starts with its COM port and has the caller "
                        "name on line 10; a DOOR32.SYS has eleven lines, the "
                        "comm type " +
                        std::string(comm_types) + " first and the user's real name on line 6"},
                       Outcome::refused}};
    };
    if (lines.size() != door32_lines) {
        return refused(
            "it starts with the number " + lines.front() + ", as a DOOR32.SYS does, but has " +
            (lines.size() > door32_lines ? "more than 11" : std::to_string(lines.size())) +
            " lines");
    }
    if (lines.front().size() != 1 || lines.front()[0] > '2') {
        return refused("line 1 is " + lines.front() + ", not a comm type " + comm_types);
    }
    if (!is_number(lines.back())) {
        return refused("line 11 is '" + lines.back() + "', not a node number");
    }
    // The lines QuillBox reads before the caller name, as a board writes them for a caller on
    // this node: the COM port (COM0: for a local caller), the speed, the data bits, the node.
    const std::string& speed = lines[2];
    const std::vector<std::string> door_sys = {
        lines.front() == "0" ? "COM0:" : "COM1:",
        speed,
        "8",
        lines.back(),
        speed,
        "Y",
        "N",
        "Y",
        "Y",
        lines[real_name_line - 1],
    };
    std::string text;
    for (const std::string& line : door_sys) {
        text += line;
        text += board::dos_line_end;
    }
    return {std::move(text), std::nullopt};
}

}  // namespace quillbox::stages
