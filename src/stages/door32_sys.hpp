#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "stages/stop_reason.hpp"

namespace quillbox::stages {

// A DOOR32.SYS, as a board may name it in QUILLBOX_DOOR_SYS, told from a DOOR.SYS by its shape:
// eleven lines, the first a comm type (0 local, 1 serial, 2 telnet), the last the node number.
// A DOOR.SYS starts with its COM port ("COM1:"), never with a bare number, so a file whose
// first line is a number is a DOOR32.SYS or neither.
struct Door32Reading {
    // The DOOR.SYS the stage writes for QuillBox, CR LF lines, the user's real name (line 6 of
    // the DOOR32.SYS) on its line 10; nothing when the file is no DOOR32.SYS, or is refused.
    std::optional<std::string> door_sys;
    // Why a file that starts as a DOOR32.SYS does cannot be read as one: no retry mends that.
    std::optional<StopReason> refusal;
};

// Reads the drop file's bytes, CR LF lines already; `shown_as` names it in a refusal.
Door32Reading read_door32_sys(std::string_view bytes, std::string_view shown_as);

}  // namespace quillbox::stages
