#include "board/drop_file.hpp"

#include "board/dos_text.hpp"

namespace quillbox::board {

std::vector<std::string> lines_to_caller_name(std::string_view drop_file) {
    return dos_text_lines(drop_file, caller_name_line);
}

}  // namespace quillbox::board
