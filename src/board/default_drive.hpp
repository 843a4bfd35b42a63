#pragma once

namespace quillbox::board {

// On POSIX the board's current drive is a host directory, named by QUILLBOX_DRIVE for QuillBox
// and the stages alike; when it is unset or empty, both take the root directory.
inline constexpr char drive_variable[] = "QUILLBOX_DRIVE";
inline constexpr char default_drive[] = "/";

}  // namespace quillbox::board
