#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillbox::interpreter {

// The words of a command text, split on blanks and nothing else: no quote, backslash, dollar
// or star means anything, because the caller name in the text comes from the caller, and a
// name like $(rm -rf ~) must stay a name.
std::vector<std::string> words_of(std::string_view command_text);

// Whether the command's first word names the second stage, QUILBX2 or QUILBX2.BAT in any
// letter case, as DOS would find the batch file.
bool names_second_stage(std::string_view command);

}  // namespace quillbox::interpreter
