/*
 * Puts the refusal lines together around the part that varies, the upload's directory or the
 * node's work directory. Both come back without a line end.
 */
#include "board/quillbox_messages.hpp"

#include "board/node_work_directory.hpp"

namespace quillbox::board {

std::string no_area_message(std::string_view upload_directory) {
    std::string message(no_area_before_directory);
    message.append(upload_directory).append(no_area_after_directory);
    return message;
}

std::string no_description_message(std::string_view node_id) {
    return "Unable to open " + node_work_directory(node_id) + "\\FILE_ID.DIZ or DESC.SDI";
}

}  // namespace quillbox::board
