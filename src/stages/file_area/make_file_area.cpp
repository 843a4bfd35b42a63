/*
 * Reads the list, has make_file_area_list turn it into records and writes them to the output path.
 * The write comes only after the whole list was accepted, so a refused list leaves an existing
 * output as it was. A list that is no regular file, and a failed read or write, end in the same
 * way as a refusal: one message and exit code 1.
 */
#include "stages/file_area/make_file_area.hpp"

#include <cstddef>

#include "stages/file_area/file_area_maker.hpp"
#include "stages/usage.hpp"

namespace quillbox::stages {

namespace {

constexpr std::size_t largest_area_list = 64 * 1024 * 1024;

}  // namespace

int make_file_area(System& system, const std::vector<std::string>& arguments) {
    const BoardSystem board = system.conventions().board_system;
    // Looked for before the count, which a lone help option would fail.
    if (!arguments.empty() && asks_for_help(arguments[0])) {
        system.print(make_file_area_usage(board));
        return 0;
    }
    if (arguments.size() != 2) {
        system.print_error(make_file_area_usage(board));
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
            system.print_error(std::string(entry_names(board).make_file_area) + ": " +
                               made.refusal + "\n");
            return 1;
        }
        system.write(output, *made.records);
    } catch (const SystemFailure& failure) {
        system.print_error(std::string(entry_names(board).make_file_area) + ": " + failure.what() +
                           "\n");
        return 1;
    }
    return 0;
}

}  // namespace quillbox::stages
