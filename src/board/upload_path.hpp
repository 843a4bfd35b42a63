#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillbox::board {

// QuillBox's command tail as an upload path: leading spaces skipped, cut at the first CR or NUL,
// letters a to z in upper case. Everything else, trailing spaces included, stays.
std::string normalise_command_tail(std::string_view tail);

struct UploadPathParts {
    std::string file_name;
    std::string directory;
};

// How QuillBox splits the upload path: the file name is what follows the last backslash among
// the path's last 12 characters; the directory, which it looks for in FILEAREA.DAT, is the rest
// of the path in front of it.
UploadPathParts split_upload_path(std::string_view upload_path);

// A DOS path as its drive letter and the path on that drive: "C:\FILES\A.ZIP" is 'C' (as given,
// in either case) and "\FILES\A.ZIP". A path without "X:" in front has no letter.
struct PathOnDrive {
    std::optional<char> drive_letter;
    std::string_view path;
};
PathOnDrive split_drive_letter(std::string_view dos_path);

// What an upload path must be for QuillBox's split to name the upload and its directory.
enum class UploadPathFault {
    none,
    slash,              // DOS paths separate names by backslashes
    no_directory,       // nothing could match an area's directory
    control_character,  // a control character or DEL
    not_8_3_name,       // the last 12 characters would not be the file name
    climbs,             // a ".." name
};

// The faults are looked for in the order above; the first one found is the answer.
UploadPathFault judge_upload_path(std::string_view upload_path);

// The upload's own file name: what follows the path's last backslash.
std::string_view upload_file_name(std::string_view upload_path);

// A DOS 8.3 name of the characters a board gives uploads: letters, digits and _!#$%&'()@^{}~-,
// at most eight of them, then optionally a dot and one to three more.
bool is_8_3_name(std::string_view name);

}  // namespace quillbox::board
