#include "stages/file_area/make_file_area.hpp"

#include <cstddef>

#include "stages/file_area/file_area_maker.hpp"

namespace quillbox::stages {

namespace {

constexpr std::size_t largest_area_list = 64 * 1024 * 1024;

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

}  // namespace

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

}  // namespace quillbox::stages
