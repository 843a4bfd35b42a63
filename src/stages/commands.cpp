#include "stages/commands.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "stages/file_area_maker.hpp"
#include "stages/file_list.hpp"
#include "stages/first_stage.hpp"
#include "stages/usage.hpp"

namespace quillbox::stages {

namespace {

constexpr std::size_t largest_area_list = 64 * 1024 * 1024;

// --help and -h as POSIX programs take them, /? as Windows programs do; every command takes all
// three on both systems.
bool asks_for_help(std::string_view argument) {
    return argument == "-h" || argument == "--help" || argument == "/?";
}

int make_file_area(System& system, const std::vector<std::string>& arguments) {
    if (!arguments.empty() && asks_for_help(arguments[0])) {
        system.print(make_file_area_usage(system.board_system()));
        return 0;
    }
    if (arguments.size() != 2) {
        system.print_error(make_file_area_usage(system.board_system()));
        return 2;
    }
    const std::string& list = arguments[0];
    const std::string& output = arguments[1];
    try {
        if (system.facts(list).kind != EntryKind::regular) {
            throw SystemFailure(list + " is not a readable file");
        }
        const std::string text = system.read(list, largest_area_list);
        const FileAreaList made = make_file_area_list(text, list);
        if (!made.records) {
            system.print_error("make-filearea: " + made.refusal + "\n");
            return 1;
        }
        system.write(output, *made.records);
    } catch (const SystemFailure& failure) {
        system.print_error("make-filearea: " + std::string(failure.what()) + "\n");
        return 1;
    }
    return 0;
}

}  // namespace

int run_command(System& system) {
    std::vector<std::string> arguments = system.arguments();
    if (arguments.empty()) {
        system.print_error(program_usage(system.board_system()));
        return 2;
    }
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    if (command == "first") {
        return run_first_stage(system, arguments);
    }
    if (command == "second") {
        if (!arguments.empty() && asks_for_help(arguments[0])) {
            system.print(second_stage_usage(system.board_system()));
            return 0;
        }
        return list_upload(system, arguments);
    }
    if (command == "make-filearea") {
        return make_file_area(system, arguments);
    }
    if (asks_for_help(command)) {
        system.print(program_usage(system.board_system()));
        return 0;
    }
    const BoardSystem board = system.board_system();
    system.print_error(std::string(entry_names(board).stages_program) + ": unknown command " +
                       command + "\n" + program_usage(board));
    return 2;
}

}  // namespace quillbox::stages
