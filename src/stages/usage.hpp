#pragma once

#include <string>
#include <string_view>

#include "board/letter_case.hpp"
#include "stages/settings.hpp"

namespace quillbox::stages {

// The help texts, made from the tables of settings and exit codes with the names a sysop types
// on the given system.
std::string program_usage(BoardSystem system);
std::string first_stage_usage(BoardSystem system);
std::string second_stage_usage(BoardSystem system);
std::string make_file_area_usage(BoardSystem system);
std::string sets_usage(BoardSystem system);

// --help and -h as POSIX programs take them, /? as Windows programs do; every command takes all
// three on both systems.
constexpr bool asks_for_help(std::string_view argument) {
    return argument == "-h" || argument == "--help" || argument == "/?";
}

// An option as either system writes it, the POSIX spelling exactly and the DOS one in any
// letter case: a board's scripts and its sysop may use either on both systems.
constexpr bool is_option(std::string_view argument, std::string_view posix, std::string_view dos) {
    return argument == posix || board::same_ignoring_case(argument, dos);
}

}  // namespace quillbox::stages
