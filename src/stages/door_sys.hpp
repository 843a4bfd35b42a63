#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stages/stop_reason.hpp"

namespace quillbox::stages {

// DOOR.SYS as QuillBox will read it.
struct DropFile {
    // The first ten lines as QuillBox reads them; the tenth is the caller name.
    std::vector<std::string> lines;
    const std::string& caller_name() const { return lines.back(); }
    // Those ten lines and no more, each ended by CR LF: what a retry needs, without the lines
    // further down (line 14 of a full drop file is the caller's password).
    std::string first_lines() const;
};

// Reads the drop file (named in messages by `shown_as`) by the board's DOS text line rules. The
// upload is refused when QuillBox would fail on it (fewer than ten lines) or when one of its first
// ten lines holds a CR or LF that ends no line, which would shift or spoil the caller name.
// `refused_characters` are those QuillBox refuses in a caller name on this system.
struct DropFileVerdict {
    std::optional<DropFile> drop_file;
    std::optional<StopReason> refusal;
    // Line 10 as QuillBox reads it, refused or not, so that a stop still names the caller;
    // nothing when there is no tenth line.
    std::optional<std::string> caller_name;
};
DropFileVerdict judge_drop_file(std::string_view bytes, std::string_view shown_as,
                                std::string_view refused_characters);

}  // namespace quillbox::stages
