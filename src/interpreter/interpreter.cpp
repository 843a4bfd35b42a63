/*
 * Plays the command interpreter for one command: it checks the arguments, splits the text, finds
 * quilbx2.sh and runs it, then sees that a report exists. Refusals go through refuse, which says
 * why on standard error, reports status 1 and returns it. The area starts as "-" and is replaced
 * once the command's second word is known, so that a later refusal can still name it.
 */
#include "interpreter/interpreter.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>
#include <system_error>

#include "board/second_stage_report.hpp"
#include "interpreter/command_text.hpp"
#include "interpreter/second_stage.hpp"

namespace quillbox::interpreter {

namespace {

constexpr std::string_view name = "command-interpreter";

void say(std::string_view text) {
    std::cerr << name << ": " << text << '\n' << std::flush;
}

std::optional<std::string> report_file() {
    // The variable's name is a view of a string literal, so its data ends in the NUL that getenv
    // needs. An empty value counts as unset.
    const char* path = std::getenv(board::second_stage_status_variable.data());
    if (path == nullptr || *path == '\0') {
        return std::nullopt;
    }
    return std::string(path);
}

// QuillBox does not look at how the interpreter ends, so the first stage learns it from the
// report: a second stage that wrote none gets its exit status and the area written by this.
void report(int status, const std::string& area) {
    const std::optional<std::string> path = report_file();
    if (!path) {
        return;
    }
    std::ofstream file(*path, std::ios::binary | std::ios::trunc);
    file << board::format_report(board::SecondStageReport{.status = status, .area = area});
    // Closed before the test, since a failed write may show only when the buffer is flushed.
    file.close();
    if (!file) {
        say("cannot write the second stage's status to " + *path);
    }
}

bool report_written() {
    const std::optional<std::string> path = report_file();
    std::error_code error;
    // file_size gives the largest value when it fails, which is above 0, so the error must be
    // looked at as well. Any content counts as a report, so the file must be absent or empty when
    // the run starts.
    return path && std::filesystem::file_size(*path, error) > 0 && !error;
}

int refuse(std::string_view reason, const std::string& area) {
    say(reason);
    report(1, area);
    return 1;
}

}  // namespace

int run_command(const std::vector<std::string>& arguments, const OwnSecondStage& own) {
    std::string area = "-";
    if (arguments.size() != 2 || arguments[0] != "/C") {
        return refuse("expected exactly /C and one command text", area);
    }
    const std::vector<std::string> words = words_of(arguments[1]);
    if (words.empty()) {
        return refuse("empty command", area);
    }
    if (!names_second_stage(words[0])) {
        return refuse("bad command or file name: " + words[0], area);
    }
    // "QUILBX2 5 X GUEST USER" gives the area "5" and passes on 5, X, GUEST and USER: a caller
    // name with a blank arrives as several arguments.
    if (words.size() > 1) {
        area = words[1];
    }
    const std::string batch = batch_directory();
    const std::string second_stage = batch + "/quilbx2.sh";
    std::error_code error;
    // With the error argument a path that can't be examined counts as not found instead of
    // throwing past the report.
    if (!std::filesystem::is_regular_file(second_stage, error)) {
        return refuse(second_stage + " not found", area);
    }
    const int status = run_second_stage(
        second_stage, batch, std::vector<std::string>(words.begin() + 1, words.end()), own);
    if (status != 0) {
        say("the second stage " + second_stage + " failed with exit code " +
            std::to_string(status));
    }
    // The second stage's own report says more (an upload listed already, say); keep it.
    if (!report_written()) {
        report(status, area);
    }
    return status;
}

}  // namespace quillbox::interpreter
