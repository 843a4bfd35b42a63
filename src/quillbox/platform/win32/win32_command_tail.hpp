#pragma once

#include <string_view>

namespace quillbox::win32 {

// The command tail within a Win32 command line. The program name comes first, as Windows
// reads it: in quotation marks, or up to the first blank or tab; the blanks after it go too.
std::string_view command_tail_of(std::string_view command_line);

}  // namespace quillbox::win32
