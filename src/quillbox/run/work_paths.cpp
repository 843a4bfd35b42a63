/*
 * Forms the node's work paths from the node id, which is looked up in the environment on each call
 * and not kept.
 */
#include "quillbox/run/work_paths.hpp"

#include "board/node_work_directory.hpp"
#include "quillbox/errors/raised_error.hpp"
#include "quillbox/platform/environment.hpp"
#include "quillbox/run/settings.hpp"

namespace quillbox {

std::string node_id(Platform& platform) {
    return variable_value(platform, node_id_variable);
}

std::string node_work_directory(Platform& platform) {
    return board::node_work_directory(node_id(platform));
}

DosPath work_file_path(Platform& platform, std::string_view file_name) {
    // One lookup serves both the test and the path, so the id that was tested is the one used. The
    // test comes first, so a refused id raises bad_file_name before a path is built.
    const std::string id = node_id(platform);
    if (board::leaves_node_work_directory(id)) {
        throw RaisedError(error_code::bad_file_name);
    }
    return parse_dos_path(board::node_work_file(id, file_name));
}

}  // namespace quillbox
