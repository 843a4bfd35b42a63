/*
 * Takes the first argument as the command word, hands the remaining ones to the matching command
 * and returns its exit code. The word must match exactly, in lower case. A missing or unknown word
 * prints the usage as an error and returns 2, while a request for help prints it as normal output
 * and returns 0.
 */
#include "stages/commands.hpp"

#include <string>
#include <vector>

#include "stages/file_area/make_file_area.hpp"
#include "stages/first_stage/first_stage.hpp"
#include "stages/second_stage/second_stage.hpp"
#include "stages/sets/sets_command.hpp"
#include "stages/usage.hpp"

namespace quillbox::stages {

int run_command(System& system) {
    const BoardSystem board = system.conventions().board_system;
    std::vector<std::string> arguments = system.arguments();
    if (arguments.empty()) {
        system.print_error(program_usage(board));
        return 2;
    }
    const std::string command = arguments.front();
    // The commands count their own arguments from 0, so the command word goes first.
    arguments.erase(arguments.begin());
    if (command == "first") {
        return run_first_stage(system, arguments);
    }
    if (command == "second") {
        return run_second_stage(system, arguments);
    }
    if (command == "make-filearea") {
        return make_file_area(system, arguments);
    }
    if (command == "sets") {
        return run_sets_command(system, arguments);
    }
    if (asks_for_help(command)) {
        system.print(program_usage(board));
        return 0;
    }
    system.print_error(std::string(entry_names(board).stages_program) + ": unknown command " +
                       command + "\n" + program_usage(board));
    return 2;
}

}  // namespace quillbox::stages
