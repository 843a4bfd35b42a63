#include "quillbox/describe/second_stage.hpp"

#include <string>

#include "quillbox/errors/raised_error.hpp"
#include "quillbox/platform/environment.hpp"
#include "quillbox/run/settings.hpp"

namespace quillbox {

namespace {

constexpr std::size_t longest_second_stage_command = 124;

// Redirection, pipes and whatever else the interpreter reads as syntax would let the caller's
// own name decide what the interpreter does.
bool holds_interpreter_syntax(const Platform& platform, std::string_view caller_name) {
    return caller_name.find_first_of(platform.interpreter_syntax()) != std::string_view::npos;
}

// "QUILBX2 ", the area number, the edit flag and the caller name, separated by blanks.
std::string second_stage_command(const RunState& state) {
    return "QUILBX2 " + std::to_string(state.area_number) + " " + state.edit_flag + " " +
           state.caller_name;
}

}  // namespace

Stage run_second_stage(Run& run) {
    const std::string command = second_stage_command(run.state);
    if (holds_interpreter_syntax(run.platform, run.state.caller_name) ||
        command.size() > longest_second_stage_command) {
        throw RaisedError(error_code::illegal_function_call);
    }
    run.platform.run_interpreter(find_variable(run.platform, interpreter_variable), command);
    return Stage::clean_up;
}

}  // namespace quillbox
