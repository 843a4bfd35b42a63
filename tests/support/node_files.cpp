/*
 * Builds the files and settings of a node directory and runs the program on them. A test calls
 * prepare_node3 on a fresh FakePlatform, changes what its case needs, calls run_on and then
 * inspects the platform, for example through hand_off_at_start.
 */
#include "support/node_files.hpp"

#include <gtest/gtest.h>

#include "quillbox/run/driver.hpp"
#include "support/drop_files.hpp"

namespace quillbox::testing {

// Gives 31 + 1 + 67 + 204 = 303 bytes whatever the path: a longer one is cut at 67, a shorter one
// padded with blanks. The length is not checked against the text, so a case can make them
// disagree.
std::string file_area_record(unsigned path_length, std::string_view path_text) {
    std::string record(31, 'L');
    record += static_cast<char>(path_length);
    std::string path(path_text.substr(0, 67));
    path.resize(67, ' ');
    record += path;
    record += std::string(204, 'T');
    return record;
}

std::string file_area_list(const std::vector<std::string>& paths) {
    std::string bytes;
    for (const auto& path : paths) {
        bytes += file_area_record(static_cast<unsigned>(path.size()), path);
    }
    return bytes;
}

std::string door_sys(std::string_view caller_name) {
    return drop_file(caller_name);
}

std::string text_lines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) {
        bytes += line + "\r\n";
    }
    return bytes;
}

void prepare_node3(FakePlatform& platform) {
    platform.tail = "C:\\FILES\\UPLOADS\\NEWGAME.ZIP";
    platform.set_variable("WCNODEID", "3");
    platform.set_variable("COMSPEC", "/bin/interpreter");
    platform.add_file(in_node3("FILEAREA.DAT"),
                      file_area_list({"C:\\FILES\\OTHER\\", "C:\\FILES\\UPLOADS\\", "D:\\"}));
    platform.add_file(in_node3("DOOR.SYS"), door_sys("JOHN SMITH"));
}

int run_on(FakePlatform& platform) {
    return run_program(platform);
}

std::string hand_off_at_start(const FakePlatform& platform) {
    const auto& starts = platform.interpreter_starts();
    if (starts.size() != 1) {
        // Marks the test failed but lets it go on, so the caller gets empty text.
        ADD_FAILURE() << "expected one interpreter start, saw " << starts.size();
        return {};
    }
    const auto found = starts[0].files.find(in_node3("QUILLBOX.TMP"));
    if (found == starts[0].files.end()) {
        ADD_FAILURE() << "QUILLBOX.TMP was not there when the interpreter started";
        return {};
    }
    return found->second;
}

}  // namespace quillbox::testing
