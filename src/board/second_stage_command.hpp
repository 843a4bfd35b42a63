#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillbox::board {

// DOS holds at most this many characters of a command's text.
inline constexpr std::size_t longest_second_stage_command = 124;

// "QUILBX2 ", the area number, the edit flag and the caller name, separated by blanks.
std::string second_stage_command(std::int16_t area_number, std::string_view edit_flag,
                                 std::string_view caller_name);

// Why QuillBox never starts a second stage command.
enum class SecondStageCommandFault {
    none,
    refused_caller_character,  // one of the characters refused on the system
    too_long,
};

// The caller name is looked at first.
SecondStageCommandFault judge_second_stage_command(std::string_view command,
                                                   std::string_view caller_name,
                                                   std::string_view refused_in_caller_names);

}  // namespace quillbox::board
