#pragma once

#include <string_view>

namespace quillbox::board {

// QuillBox's name and version, which it writes as the last line of every run: the stages
// program leaves that line out when it quotes what QuillBox said.
inline constexpr std::string_view quillbox_display_name = "QuillBox!";
inline constexpr std::string_view quillbox_version = "1.0";
inline constexpr std::string_view closing_banner_line = "QuillBox! version 1.0";

static_assert(closing_banner_line.substr(0, quillbox_display_name.size()) ==
                      quillbox_display_name &&
                  closing_banner_line.substr(quillbox_display_name.size(), 9) == " version " &&
                  closing_banner_line.substr(quillbox_display_name.size() + 9) == quillbox_version,
              "the closing banner is the display name and the version");

}  // namespace quillbox::board
