/*
 * Takes a command text apart into words and recognises the second stage's name among them, without
 * any shell's rules.
 */
#include "interpreter/command_text.hpp"

#include "board/letter_case.hpp"

namespace quillbox::interpreter {

std::vector<std::string> words_of(std::string_view command_text) {
    std::vector<std::string> words;
    for (std::size_t at = command_text.find_first_not_of(' '); at != std::string_view::npos;
         at = command_text.find_first_not_of(' ', at)) {
        // For the last word end is npos; substr cuts the oversized length to what is left, and the
        // next search from npos ends the loop.
        const std::size_t end = command_text.find(' ', at);
        words.emplace_back(command_text.substr(at, end - at));
        at = end;
    }
    return words;
}

bool names_second_stage(std::string_view command) {
    return board::same_ignoring_case(command, "QUILBX2") ||
           board::same_ignoring_case(command, "QUILBX2.BAT");
}

}  // namespace quillbox::interpreter
