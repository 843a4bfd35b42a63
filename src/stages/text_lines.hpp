#pragma once

#include <string>
#include <string_view>

namespace quillbox::stages {

// The copies the stages make of the board's text files; the lines QuillBox reads of them are
// the board's DOS text lines (board/dos_text.hpp).

// True when the text QuillBox reads (NULs dropped, nothing from 0x1A on) holds an LF that no CR
// stands in front of: a file written with Unix line ends.
bool has_unix_line_ends(std::string_view bytes);

// A whole drop file with every line ended by CR LF, whichever of CR LF, LF or CR ended it
// before; a last line without an end gets one. Every other byte stays as it is.
std::string with_dos_line_ends(std::string_view bytes);

// A description written on Unix, as QuillBox must get it: NULs dropped and every LF that no CR
// stands in front of made CR LF. A last line without an end stays without one.
std::string unix_to_dos_line_ends(std::string_view bytes);

}  // namespace quillbox::stages
