#include "stages/commands.hpp"

#include <string>
#include <vector>

#include "stages/file_area/make_file_area.hpp"
#include "stages/first_stage/first_stage.hpp"
#include "stages/second_stage/second_stage.hpp"

namespace quillbox::stages {

namespace {

const char* const usage =
    "usage: quillbox-stages first DOS-PATH [HOST-PATH-OF-UPLOAD]\n"
    "       quillbox-stages first --retry KEPT\n"
    "       quillbox-stages second AREA EDIT-FLAG [CALLER-NAME...]\n"
    "       quillbox-stages make-filearea AREA-LIST FILEAREA.DAT\n"
    "\n"
    "The board-side stages around QuillBox. The board's entry points start it: the first stage\n"
    "(quilbx1.sh, QUILBX1.BAT) with `first`, the sample second stage (quilbx2.sh, QUILBX2.BAT)\n"
    "with `second`, and make-filearea (MAKEAREA.BAT) with `make-filearea`. `COMMAND --help`\n"
    "tells more of each.\n";

}  // namespace

int run_command(System& system) {
    std::vector<std::string> arguments = system.arguments();
    if (arguments.empty()) {
        system.print_error(usage);
        return 2;
    }
    const std::string command = arguments.front();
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
    if (command == "-h" || command == "--help" || command == "/?") {
        system.print(usage);
        return 0;
    }
    system.print_error("quillbox-stages: unknown command " + command + "\n" + usage);
    return 2;
}

}  // namespace quillbox::stages
