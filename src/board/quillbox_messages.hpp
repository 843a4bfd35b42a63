#pragma once

#include <string>
#include <string_view>

namespace quillbox::board {

// The lines QuillBox ends a run with when it refuses what the node holds, for the first stage
// to stop with the same words before QuillBox would say them.

// "No area for path <directory> found": no record of FILEAREA.DAT holds the upload's directory.
inline constexpr std::string_view no_area_before_directory = "No area for path ";
inline constexpr std::string_view no_area_after_directory = " found";
std::string no_area_message(std::string_view upload_directory);

// "Unable to open \WC30\WCWORK\NODE<id>\FILE_ID.DIZ or DESC.SDI": neither description file was
// there.
std::string no_description_message(std::string_view node_id);

// The second stage's command was refused.
inline constexpr std::string_view second_stage_refused_message =
    "ERROR: Unable to open QUILBX2.BAT";

}  // namespace quillbox::board
