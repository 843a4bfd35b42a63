#pragma once

#include <string_view>

namespace quillbox::board {

// The characters QuillBox refuses in a caller name, since the system's command interpreter would
// give each a meaning of its own beyond separating words and so let the caller's own name decide
// what it does. On POSIX the interpreter is the board's own program, started without a shell, so
// only redirection and pipes are refused; cmd.exe also reads & ^ % and the quotation mark, and a
// line break would end the command.
inline constexpr std::string_view refused_in_caller_names_on_posix = "<>|";
inline constexpr std::string_view refused_in_caller_names_on_windows = "<>|&^%\"\r\n";

}  // namespace quillbox::board
