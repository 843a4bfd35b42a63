#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::board::testing {

// What QuillBox's own run made of one upload on node 3 of the in-memory platform.
struct QuillBoxOutcome {
    int exit_code = -1;
    // The second stage's command, when QuillBox started it.
    std::optional<std::string> command;
    // QUILLBOX.TMP as the second stage found it.
    std::string hand_off;
    std::string console;
};

struct QuillBoxNode {
    std::string command_tail;
    std::vector<std::string> area_directories;
    std::string caller_name = "JOHN SMITH";
    // The system's characters refused in a caller name.
    std::string_view refused_in_caller_names;
    // Nothing for a node without it.
    std::optional<std::string> file_id_diz = "Star Trader\r\n";
    // The whole drop file, when not nine filler lines and the caller name.
    std::optional<std::string> door_sys = std::nullopt;
    std::optional<std::string> desc_sdi = std::nullopt;
    // FILEAREA.DAT's bytes, when not the records of the area directories.
    std::optional<std::string> file_area_list = std::nullopt;
};

QuillBoxOutcome run_quillbox(const QuillBoxNode& node);

// Whether the stages' first stage takes the upload path: it is the first thing it judges, so on
// a system with nothing else set up it refuses the upload on the path or, the path taken, stops
// on the node id that is not set.
bool first_stage_takes_upload_path(const std::string& upload_path);

}  // namespace quillbox::board::testing
