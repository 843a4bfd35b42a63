#pragma once

#include <string>
#include <string_view>

namespace quillbox::stages {

// QuillBox's console, as run_within copied it, as one value of the log line: its lines
// joined by " / ", blank ones and the closing banner left out, so that the line says in
// QuillBox's own words why it stopped. A copy cut at its front starts with "...".
std::string console_for_log(std::string_view console);

}  // namespace quillbox::stages
