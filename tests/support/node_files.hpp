#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/fake_platform.hpp"

namespace quillbox::testing {

inline constexpr std::string_view node3 = "\\WC30\\WCWORK\\NODE3\\";

inline std::string in_node3(std::string_view file_name) {
    return std::string(node3) + std::string(file_name);
}

// What every run prints last: a blank line and the banner.
inline constexpr std::string_view closing_banner = "\r\nQuillBox! version 1.0\r\n";

// One FILEAREA.DAT record: the length byte as given and the path bytes, filler behind.
std::string file_area_record(unsigned path_length, std::string_view path_text);

// A FILEAREA.DAT whose records hold these paths with their own lengths.
std::string file_area_list(const std::vector<std::string>& paths);

// A DOOR.SYS of nine filler lines and the caller name as line 10, all ended by CR LF.
std::string door_sys(std::string_view caller_name);

// CR LF after each line.
std::string text_lines(const std::vector<std::string>& lines);

// A node 3 on which an upload of C:\FILES\UPLOADS\NEWGAME.ZIP goes through: the upload
// directory is area 2, the caller is JOHN SMITH, and no description file is there yet.
void prepare_node3(FakePlatform& platform);

// Runs the program on the fake platform and returns its exit code.
int run_on(FakePlatform& platform);

// QUILLBOX.TMP as the one interpreter start found it; a test failure and the empty text when
// there was no single start or no such file.
std::string hand_off_at_start(const FakePlatform& platform);

}  // namespace quillbox::testing
