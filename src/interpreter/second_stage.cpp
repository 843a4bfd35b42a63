#include "interpreter/second_stage.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>

#include "board/entry_tree.hpp"
#include "interpreter/sample_second_stage.hpp"
#include "os/posix/error_text.hpp"
#include "os/posix/programs.hpp"

namespace quillbox::interpreter {

namespace {

constexpr std::string_view stages_program_name = "quillbox-stages";

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

bool is_the_sample(const std::string& second_stage) {
    std::ifstream file(second_stage, std::ios::binary);
    std::string bytes;
    bytes.resize(sample_second_stage.size() + 1);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes == sample_second_stage;
}

// The stages program, where the sample second stage in that directory would find it.
std::optional<std::string> stages_program(const std::string& batch_directory) {
    if (std::optional<std::string> setting = variable("QUILLBOX_STAGES")) {
        return setting;
    }
    const bool checkout = os::is_regular_file(board::checkout_marker(batch_directory));
    for (const std::string& directory : board::entry_tree_directories(batch_directory, checkout)) {
        std::string program = directory + "/" + std::string(stages_program_name);
        if (os::is_program_file(program)) {
            return program;
        }
    }
    return os::find_on_path(stages_program_name);
}

// Whether the stages program the sample would start is the one built with this program, whose
// second stage is linked into it: none named, or the one beside it.
bool is_this_build(const std::optional<std::string>& named) {
    if (!named) {
        return true;
    }
    const std::optional<std::string> own = os::own_directory();
    return own && os::is_same_file(*named, *own + "/" + std::string(stages_program_name));
}

}  // namespace

std::string batch_directory() {
    if (std::optional<std::string> setting = variable("QUILLBOX_BATCH_DIR")) {
        return *setting;
    }
    const std::optional<std::string> own = os::own_directory();
    if (own && os::is_regular_file(*own + "/quilbx2.sh")) {
        return *own;
    }
    // Installed, it lies in lib/quillbox, apart from the entry points: its tree's quilbx2.sh is
    // the one it runs, whether quilbx1.sh or a sysop started QuillBox.
    if (const std::optional<std::string> entry_points =
            own ? board::installed_entry_directory(*own) : std::nullopt;
        entry_points && os::is_regular_file(*entry_points + "/quilbx2.sh")) {
        return *entry_points;
    }
    if (const std::optional<std::string> entry_point = variable("QUILLBOX_ENTRY_POINT")) {
        return board::directory_of_entry_point(*entry_point);
    }
    return own.value_or(".");
}

int run_second_stage(const std::string& second_stage, const std::string& batch_directory,
                     const std::vector<std::string>& arguments, const OwnSecondStage& own) {
    if (is_the_sample(second_stage)) {
        if (is_this_build(variable("QUILLBOX_STAGES"))) {
            return own(arguments);
        }
        if (const std::optional<std::string> stages = stages_program(batch_directory)) {
            std::vector<std::string> command{*stages, "second"};
            command.insert(command.end(), arguments.begin(), arguments.end());
            const os::ProgramEnd end = os::run_to_end(*stages, command);
            // One that cannot be started is left to the script, which says so in its words.
            if (end.start_error == 0) {
                return end.status;
            }
        }
    }
    const std::optional<std::string> bash = os::find_on_path("bash");
    if (!bash) {
        std::cerr << "command-interpreter: bash is not on PATH to run " << second_stage << '\n';
        return 127;
    }
    std::vector<std::string> command{"bash", second_stage};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const os::ProgramEnd end = os::run_to_end(*bash, command);
    if (end.start_error != 0) {
        std::cerr << "command-interpreter: cannot start " << *bash << ": "
                  << os::error_text(end.start_error) << '\n';
        return 126;
    }
    return end.status;
}

}  // namespace quillbox::interpreter
