/*
 * Takes the first argument as the command and hands the rest to the first stage, the second stage
 * or the FILEAREA.DAT maker, whose return value becomes the exit code. Help that is asked for goes
 * through print and gives 0, while a missing or unknown command goes through print_error and gives
 * 2. Files and output are reached through System alone.
 */
#include "stages/commands.hpp"

#include <string>
#include <vector>

#include "stages/file_area_maker.hpp"
#include "stages/file_list.hpp"
#include "stages/first_stage.hpp"

namespace quillbox::stages {

namespace {

// In bytes, 67,108,864. The longest list that can be accepted, 32767 paths of 67 characters with
// CR LF, takes 2,260,923 bytes and so stays well below it.
constexpr std::size_t largest_area_list = 64 * 1024 * 1024;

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

const char* const make_file_area_usage =
    "usage: make-filearea AREA-LIST FILEAREA.DAT\n"
    "       make-filearea --help\n"
    "\n"
    "Writes FILEAREA.DAT with one 303-byte record per line of AREA-LIST.\n"
    "\n"
    "AREA-LIST is a text file (LF or CR LF line ends) with one area directory a line, in area\n"
    "order, each a DOS path as QuillBox forms the upload's directory: upper case, backslashes,\n"
    "ending in a backslash, at most 67 characters, for example C:\\FILES\\UPLOADS\\ . A line that\n"
    "QuillBox could never match (lower case, no trailing backslash, a repeated path) is refused\n"
    "with its line number, and then FILEAREA.DAT is left as it was.\n";

const char* const second_stage_usage =
    "usage: quilbx2 AREA EDIT-FLAG [CALLER-NAME...]\n"
    "\n"
    "The sample second stage, run by QuillBox through the interpreter after it wrote the\n"
    "hand-off file QUILLBOX.TMP into the node work directory: appends the hand-off file, one\n"
    "finished file-list entry, to the file list QUILLBOX_FILE_LIST names ({AREA} in it stands\n"
    "for the area number), unless the upload's file name already begins a line there, and\n"
    "reports what became of the upload to the first stage.\n";

// Returns 0 when the file was written or help was shown, 1 when the list was refused or the system
// failed, and 2 for a wrong number of arguments.
int make_file_area(System& system, const std::vector<std::string>& arguments) {
    if (!arguments.empty() && (arguments[0] == "-h" || arguments[0] == "--help")) {
        system.print(make_file_area_usage);
        return 0;
    }
    if (arguments.size() != 2) {
        system.print_error(make_file_area_usage);
        return 2;
    }
    const std::string& list = arguments[0];
    const std::string& output = arguments[1];
    try {
        if (system.facts(list).kind != EntryKind::regular) {
            // Thrown to the handler below, so this message gets the same prefix and exit code as
            // failures raised by System.
            throw SystemFailure(list + " is not a readable file");
        }
        const std::string text = system.read(list, largest_area_list);
        // The whole list is checked and the records built in memory before the output is written,
        // so a refused line leaves an existing FILEAREA.DAT untouched.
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
        system.print_error(usage);
        return 2;
    }
    // This must be a copy: the erase that follows moves the later arguments down over the first
    // element.
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    if (command == "first") {
        // The arguments go on unexamined, so a --help after first is left to the first stage.
        return run_first_stage(system, arguments);
    }
    if (command == "second") {
        // Help has to be caught before list_upload, which would take a lone --help for a missing
        // edit flag and report a failure. Further along the arguments it counts as part of the
        // caller name.
        if (!arguments.empty() && (arguments[0] == "-h" || arguments[0] == "--help")) {
            system.print(second_stage_usage);
            return 0;
        }
        return list_upload(system, arguments);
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
