#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillbox::board {

// The Linux entry points (quilbx1.sh and the rest) lie in a checkout's entry/linux, or in
// share/quillbox/linux of the tree they were installed with (/usr for the package, wherever
// the tarball was unpacked). The programs they start are found from there, and every program
// that looks for them looks the same way.

// The variable in which the first stage's entry point tells the programs it starts where it
// lies, by its full path: the retry line names it, and the programs are found from it.
inline constexpr std::string_view entry_point_variable = "QUILLBOX_ENTRY_POINT";

// The directory that holds the entry point of that path.
std::string directory_of_entry_point(std::string_view entry_point);

// The file whose presence says the entry points are a checkout's entry/linux.
std::string checkout_marker(std::string_view entry_directory);

// Where the entry points' own tree keeps its programs, in the order they are looked for: next
// to the entry points, the checkout's build/ when they are a checkout's (is_checkout), and bin/
// of the tree they were installed with.
std::vector<std::string> entry_tree_directories(std::string_view entry_directory, bool is_checkout);

}  // namespace quillbox::board
