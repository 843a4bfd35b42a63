#pragma once

#include <string_view>

namespace quillbox {

// What QuillBox takes from its environment, and the exit statuses a board can test. Its
// manual page names each of them.
inline constexpr std::string_view node_id_variable = "WCNODEID";
inline constexpr std::string_view interpreter_variable = "COMSPEC";
inline constexpr std::string_view drive_variable = "QUILLBOX_DRIVE";

struct Setting {
    std::string_view name;
    std::string_view meaning;
    std::string_view when_unset;
    // Read on POSIX only: on Windows the current drive is the working directory's.
    bool posix_only = false;
};

inline constexpr Setting settings[] = {
    {node_id_variable,
     "the node id; the node work directory is \\WC30\\WCWORK\\NODE followed by it, on the "
     "current drive",
     "the run stops with exit status 2"},
    {interpreter_variable,
     "the host path of the command interpreter that runs the second stage, started with /C and "
     "the command text",
     "\\COMMAND.COM on the current drive"},
    {drive_variable, "the host directory that stands for the current drive", "/", true},
};

struct ExitStatus {
    int code;
    std::string_view meaning;
};

inline constexpr ExitStatus exit_statuses[] = {
    {0, "the description was handed on and the second stage was run"},
    {1, "neither FILE_ID.DIZ nor DESC.SDI was there"},
    {2, "a setup problem, reported by a message of its own"},
    {255, "any other failure, reported as Error code (text) in line stage"},
};

}  // namespace quillbox
