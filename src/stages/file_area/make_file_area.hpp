#pragma once

#include <string>
#include <vector>

#include "stages/system.hpp"

namespace quillbox::stages {

// The `make-filearea` command: writes FILEAREA.DAT from a text list of area directories, or
// prints its usage. Returns the exit code: 0 when the file was written, 1 for a list refused
// or a file that could not be read or written, 2 for wrong arguments.
int make_file_area(System& system, const std::vector<std::string>& arguments);

}  // namespace quillbox::stages
