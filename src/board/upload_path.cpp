/*
 * Turns a command tail into an upload path, splits it and judges it. split_upload_path sees only
 * the last 12 characters, while upload_file_name searches the whole path; they agree when the name
 * has 8.3 form, at most 8 + 1 + 3 = 12 characters, which judge_upload_path demands. The views that
 * upload_file_name and split_drive_letter return point into the caller's text and must not outlive
 * it.
 */
#include "board/upload_path.hpp"

#include <algorithm>

#include "board/letter_case.hpp"

namespace quillbox::board {

namespace {

constexpr std::size_t file_name_window = 12;

bool is_dos_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("_!#$%&'()@^{}~-").find(c) != std::string_view::npos;
}

bool is_dos_name_part(std::string_view part, std::size_t longest) {
    return !part.empty() && part.size() <= longest &&
           std::all_of(part.begin(), part.end(), is_dos_name_character);
}

bool is_control(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // without the cast.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

bool holds_climbing_name(std::string_view path) {
    for (std::string_view rest = path; !rest.empty();) {
        const std::size_t end = rest.find('\\');
        if (rest.substr(0, end) == "..") {
            return true;
        }
        // The last name has no backslash behind it; dropping all that is left ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return false;
}

}  // namespace

std::string normalise_command_tail(std::string_view tail) {
    // A tail of blanks alone finds nothing, and min turns that npos into the tail's size, so the
    // path comes out empty.
    const std::size_t start = std::min(tail.find_first_not_of(' '), tail.size());
    // The length 2 is given because the literal would otherwise end at its NUL, and only CR would
    // cut the tail.
    const std::size_t end =
        std::min(tail.find_first_of(std::string_view("\r\0", 2), start), tail.size());
    std::string path(tail.substr(start, end - start));
    std::transform(path.begin(), path.end(), path.begin(), to_upper_ascii);
    return path;
}

UploadPathParts split_upload_path(std::string_view upload_path) {
    // "C:\FILES\A.ZIP" has the window "\FILES\A.ZIP" and splits into "A.ZIP" and "C:\FILES\", the
    // backslash staying with the directory. "C:\UP\LONGNAME1.ZIP" has no backslash in its window
    // and splits into "ONGNAME1.ZIP" and "C:\UP\L".
    const std::size_t window_start =
        upload_path.size() > file_name_window ? upload_path.size() - file_name_window : 0;
    const std::string_view window = upload_path.substr(window_start);
    const std::size_t backslash = window.rfind('\\');
    const std::string_view file_name =
        backslash == std::string_view::npos ? window : window.substr(backslash + 1);
    return UploadPathParts{std::string(file_name), std::string(upload_path.substr(
                                                       0, upload_path.size() - file_name.size()))};
}

PathOnDrive split_drive_letter(std::string_view dos_path) {
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        return {dos_path[0], dos_path.substr(2)};
    }
    return {std::nullopt, dos_path};
}

std::string_view upload_file_name(std::string_view upload_path) {
    const std::size_t backslash = upload_path.rfind('\\');
    return backslash == std::string_view::npos ? upload_path : upload_path.substr(backslash + 1);
}

bool is_8_3_name(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return is_dos_name_part(name, 8);
    }
    // A second dot falls into the extension, where it is no name character, so "A.B.C" is refused.
    // So is "A.", whose extension is empty.
    return is_dos_name_part(name.substr(0, dot), 8) && is_dos_name_part(name.substr(dot + 1), 3);
}

UploadPathFault judge_upload_path(std::string_view upload_path) {
    if (upload_path.find('/') != std::string_view::npos) {
        return UploadPathFault::slash;
    }
    if (upload_path.find('\\') == std::string_view::npos) {
        return UploadPathFault::no_directory;
    }
    if (std::any_of(upload_path.begin(), upload_path.end(), is_control)) {
        return UploadPathFault::control_character;
    }
    if (!is_8_3_name(upload_file_name(upload_path))) {
        return UploadPathFault::not_8_3_name;
    }
    if (holds_climbing_name(upload_path)) {
        return UploadPathFault::climbs;
    }
    return UploadPathFault::none;
}

}  // namespace quillbox::board
