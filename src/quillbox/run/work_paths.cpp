#include "quillbox/run/work_paths.hpp"

#include "quillbox/errors/raised_error.hpp"
#include "quillbox/platform/environment.hpp"
#include "quillbox/run/settings.hpp"

namespace quillbox {

std::string node_id(Platform& platform) {
    return variable_value(platform, node_id_variable);
}

std::string node_work_directory(Platform& platform) {
    return std::string(work_directory_prefix) + node_id(platform);
}

DosPath work_file_path(Platform& platform, std::string_view file_name) {
    const std::string id = node_id(platform);
    if (id.find_first_of("\\/") != std::string::npos) {
        throw RaisedError(error_code::bad_file_name);
    }
    std::string text;
    text.reserve(work_directory_prefix.size() + id.size() + 1 + file_name.size());
    text.append(work_directory_prefix).append(id).append(1, '\\').append(file_name);
    return parse_dos_path(text);
}

}  // namespace quillbox
