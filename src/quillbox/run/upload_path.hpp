#pragma once

#include <string>
#include <string_view>

namespace quillbox {

// The command tail as an upload path: leading spaces skipped, cut at the first CR or NUL,
// letters a to z in upper case. Everything else, trailing spaces included, stays.
std::string normalise_command_tail(std::string_view tail);

struct UploadPathParts {
    std::string file_name;
    std::string directory;
};

// The file name is what follows the last backslash among the path's last 12 characters;
// the directory is the rest of the path in front of it.
UploadPathParts split_upload_path(std::string_view upload_path);

}  // namespace quillbox
