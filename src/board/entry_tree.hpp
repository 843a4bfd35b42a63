#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::board {

// The Linux entry points (quilbx1.sh and the rest) lie in a checkout's entry/linux, or in
// share/quillbox/linux of the tree they were installed with (/usr for the package, wherever
// the tarball was unpacked), whose bin/ holds the programs a sysop runs and lib/quillbox the
// one only the board's side starts, command-interpreter: a program of the machine's own
// architecture, which has no place under share/. The programs they start are found from there,
// and every program that looks for them looks the same way.

// The variable in which the first stage's entry point tells the programs it starts where it
// lies, by its full path: the retry line names it, and the programs are found from it.
inline constexpr std::string_view entry_point_variable = "QUILLBOX_ENTRY_POINT";

// The directory that holds the entry point of that path.
std::string directory_of_entry_point(std::string_view entry_point);

// The file whose presence says the entry points are a checkout's entry/linux.
std::string checkout_marker(std::string_view entry_directory);

// Where the entry points' own tree keeps its programs, in the order they are looked for: next
// to the entry points, the checkout's build/ when they are a checkout's (is_checkout), and bin/
// then lib/quillbox of the tree they were installed with.
std::vector<std::string> entry_tree_directories(std::string_view entry_directory, bool is_checkout);

// The entry points' directory of the tree a program in lib/quillbox was installed with; nothing
// for a program anywhere else.
std::optional<std::string> installed_entry_directory(std::string_view program_directory);

// The lib/quillbox of the tree whose bin/ holds a program; nothing for a program in no bin/.
std::optional<std::string> installed_program_directory(std::string_view program_directory);

}  // namespace quillbox::board
