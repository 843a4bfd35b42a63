#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::os {

// Whether the path names a file this user may run: a regular file, or a link to one, with
// execute permission, as the shell's test -x and its search of PATH take it.
bool is_program_file(const std::string& path);

// Whether the path names a regular file, or a link to one, as the shell's test -f takes it.
bool is_regular_file(const std::string& path);

// The directories of PATH in order, an empty entry standing for the working directory.
std::vector<std::string> search_path();

// Whether the two paths name one file (links followed), as the shell's test -ef takes it.
bool is_same_file(const std::string& one, const std::string& other);

// The first program of that name in the directories of PATH, as the shell finds it.
std::optional<std::string> find_on_path(std::string_view name);

// The directory holding this program's own file; nothing, with errno telling why, when the
// system does not say.
std::optional<std::string> own_directory();

// How running a program to its end went: its exit status (128 plus the signal's number when
// a signal ended it, as a shell gives it), or the errno value of the start that failed.
struct ProgramEnd {
    int status = 0;
    int start_error = 0;
};

// Runs the program with these arguments (the first is its name) in this program's
// environment, with its standard files, and waits for it.
ProgramEnd run_to_end(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace quillbox::os
