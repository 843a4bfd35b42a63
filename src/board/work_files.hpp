#pragma once

#include <string_view>

namespace quillbox::board {

// The files of one upload's run in the node work directory. The board writes DOOR.SYS and
// DESC.SDI, the first stage puts FILEAREA.DAT and FILE_ID.DIZ there, QuillBox reads them all,
// writes QUILLBOX.TMP for the second stage and deletes all but DOOR.SYS at the end of its run.
inline constexpr std::string_view drop_file = "DOOR.SYS";
inline constexpr std::string_view desc_sdi = "DESC.SDI";
inline constexpr std::string_view file_area_list = "FILEAREA.DAT";
inline constexpr std::string_view file_id_diz = "FILE_ID.DIZ";
inline constexpr std::string_view hand_off_file = "QUILLBOX.TMP";

}  // namespace quillbox::board
