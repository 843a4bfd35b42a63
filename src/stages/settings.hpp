#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace quillbox::stages {

// The two kinds of system a board runs the stages on. What the stages do is the same on both;
// what the entry points are called, how options are written and some defaults are not.
enum class BoardSystem { posix, windows };

// The names a sysop types on one system.
struct EntryNames {
    std::string_view stages_program;
    std::string_view first_stage;
    std::string_view retry_option;
    std::string_view help_option;
    std::string_view second_stage;
    std::string_view make_file_area;
    std::string_view quillbox_program;
    // The interpreter of the project's own that QuillBox is given when COMSPEC is not set;
    // empty where the system has its own.
    std::string_view command_interpreter;
    // An upload's DOS path as it is written on that system's command line.
    std::string_view upload_example;
    // The options of the command that lists and removes the kept sets.
    std::string_view older_than_option;
    std::string_view remove_option;
    std::string_view remove_older_than_option;
};

// A setting the board gives the first stage (and what it starts) in the environment.
struct Setting {
    std::string_view name;
    std::string_view meaning;
    // What holds while it is not set, on each system; nothing where that system has no such
    // setting at all.
    std::optional<std::string_view> posix_default;
    std::optional<std::string_view> windows_default;

    std::optional<std::string_view> default_on(BoardSystem system) const {
        return system == BoardSystem::posix ? posix_default : windows_default;
    }
};

struct ExitCode {
    int code;
    std::string_view meaning;
};

inline constexpr EntryNames posix_entry_names{
    .stages_program = "quillbox-stages",
    .first_stage = "quilbx1.sh",
    .retry_option = "--retry",
    .help_option = "--help",
    .second_stage = "quilbx2.sh",
    .make_file_area = "make-filearea",
    .quillbox_program = "quillbox",
    .command_interpreter = "command-interpreter",
    // Quoted, so that the shell keeps the backslashes.
    .upload_example = "'C:\\FILES\\UPLOADS\\NEWGAME.ZIP'",
    .older_than_option = "--older-than",
    .remove_option = "--remove",
    .remove_older_than_option = "--remove-older-than",
};

inline constexpr EntryNames windows_entry_names{
    .stages_program = "QBSTAGES.EXE",
    .first_stage = "QUILBX1.BAT",
    .retry_option = "/RETRY",
    .help_option = "/?",
    .second_stage = "QUILBX2.BAT",
    .make_file_area = "MAKEAREA.BAT",
    .quillbox_program = "QUILLBOX.EXE",
    .command_interpreter = "",
    .upload_example = "C:\\FILES\\UPLOADS\\NEWGAME.ZIP",
    .older_than_option = "/OLDER-THAN",
    .remove_option = "/REMOVE",
    .remove_older_than_option = "/REMOVE-OLDER-THAN",
};

constexpr const EntryNames& entry_names(BoardSystem system) {
    return system == BoardSystem::posix ? posix_entry_names : windows_entry_names;
}

// Every setting, in the order the help lists them; the manual page and the sysop guides must
// name each one of them that their system has.
std::span<const Setting> settings();

// What each command's exit codes mean, in the order the help lists them.
std::span<const ExitCode> first_stage_exit_codes();
std::span<const ExitCode> second_stage_exit_codes();
std::span<const ExitCode> make_file_area_exit_codes();
std::span<const ExitCode> sets_exit_codes();

}  // namespace quillbox::stages
