#pragma once

#include <string>

#include "stages/settings.hpp"

namespace quillbox::stages {

// The help texts, made from the tables of settings and exit codes with the names a sysop types
// on the given system.
std::string program_usage(BoardSystem system);
std::string first_stage_usage(BoardSystem system);
std::string second_stage_usage(BoardSystem system);
std::string make_file_area_usage(BoardSystem system);

}  // namespace quillbox::stages
