/*
 * Builds the second stage's command text and judges it before it is started. The judge takes the
 * caller name beside the finished command because, once joined by blanks, the name can't be told
 * from the words in front of it.
 */
#include "board/second_stage_command.hpp"

namespace quillbox::board {

std::string second_stage_command(std::int16_t area_number, std::string_view edit_flag,
                                 std::string_view caller_name) {
    std::string command = "QUILBX2 " + std::to_string(area_number) + " ";
    command.append(edit_flag).append(1, ' ').append(caller_name);
    return command;
}

SecondStageCommandFault judge_second_stage_command(std::string_view command,
                                                   std::string_view caller_name,
                                                   std::string_view refused_in_caller_names) {
    if (caller_name.find_first_of(refused_in_caller_names) != std::string_view::npos) {
        return SecondStageCommandFault::refused_caller_character;
    }
    // Exactly 124 characters still pass. "QUILBX2 12 X " takes 13 of them, which leaves 111 for
    // the caller name.
    if (command.size() > longest_second_stage_command) {
        return SecondStageCommandFault::too_long;
    }
    return SecondStageCommandFault::none;
}

}  // namespace quillbox::board
