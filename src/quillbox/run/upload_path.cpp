/*
 * Turns the raw command tail into an upload path and cuts that path into file name and directory,
 * which put together again give the whole path.
 */
#include "quillbox/run/upload_path.hpp"

#include <algorithm>

#include "quillbox/platform/ascii_case.hpp"

namespace quillbox {

namespace {

constexpr std::size_t file_name_window = 12;

}  // namespace

std::string normalise_command_tail(std::string_view tail) {
    // The min calls turn npos into the tail's size, so an empty or all-blank tail gives an empty
    // path.
    const std::size_t start = std::min(tail.find_first_not_of(' '), tail.size());
    const std::size_t end =
        std::min(tail.find_first_of(std::string_view("\r\0", 2), start), tail.size());
    std::string path(tail.substr(start, end - start));
    std::transform(path.begin(), path.end(), path.begin(), to_upper_ascii);
    return path;
}

UploadPathParts split_upload_path(std::string_view upload_path) {
    // C:\UPLOADS\FILE.ZIP has 19 characters, so the window starts at 7 and holds ADS\FILE.ZIP,
    // giving FILE.ZIP and C:\UPLOADS\. With no backslash in the window, the whole window is the
    // name.
    const std::size_t window_start =
        upload_path.size() > file_name_window ? upload_path.size() - file_name_window : 0;
    const std::string_view window = upload_path.substr(window_start);
    const std::size_t backslash = window.rfind('\\');
    const std::string_view file_name =
        backslash == std::string_view::npos ? window : window.substr(backslash + 1);
    return UploadPathParts{std::string(file_name), std::string(upload_path.substr(
                                                       0, upload_path.size() - file_name.size()))};
}

}  // namespace quillbox
