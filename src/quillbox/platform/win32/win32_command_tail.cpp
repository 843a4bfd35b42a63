#include "quillbox/platform/win32/win32_command_tail.hpp"

namespace quillbox::win32 {

std::string_view command_tail_of(std::string_view command_line) {
    std::size_t name_end = 0;
    if (command_line.starts_with('"')) {
        const std::size_t closing = command_line.find('"', 1);
        name_end = closing == std::string_view::npos ? command_line.size() : closing + 1;
    } else {
        name_end = command_line.find_first_of(" \t");
    }
    if (name_end >= command_line.size()) {
        return {};
    }
    // Only blanks: a tab in front of the upload path belongs to the tail, as it would on DOS.
    const std::size_t tail_start = command_line.find_first_not_of(' ', name_end);
    return tail_start == std::string_view::npos ? std::string_view()
                                                : command_line.substr(tail_start);
}

}  // namespace quillbox::win32
