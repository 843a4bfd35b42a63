#include "stages/first_stage/quillbox_console.hpp"

#include "board/closing_banner.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

std::string console_for_log(std::string_view console) {
    // A copy as long as the limit lost what came before it, perhaps the start of its first line.
    const std::string_view cut_mark = console.size() >= console_copy_limit ? "..." : "";
    std::string joined(cut_mark);
    std::size_t at = 0;
    while (at < console.size()) {
        std::size_t end = console.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            end = console.size();
        }
        const std::string_view line = console.substr(at, end - at);
        if (!line.empty() && line != board::closing_banner_line) {
            if (joined.size() > cut_mark.size()) {
                joined += " / ";
            }
            joined += line;
        }
        at = end + 1;
    }
    return joined;
}

}  // namespace quillbox::stages
