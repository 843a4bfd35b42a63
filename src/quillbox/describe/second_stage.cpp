#include "quillbox/describe/second_stage.hpp"

#include <string>

#include "board/second_stage_command.hpp"
#include "quillbox/errors/raised_error.hpp"
#include "quillbox/platform/environment.hpp"
#include "quillbox/run/settings.hpp"

namespace quillbox {

Stage run_second_stage(Run& run) {
    const RunState& state = run.state;
    const std::string command =
        board::second_stage_command(state.area_number, state.edit_flag, state.caller_name);
    if (board::judge_second_stage_command(command, state.caller_name,
                                          run.platform.interpreter_syntax()) !=
        board::SecondStageCommandFault::none) {
        throw RaisedError(error_code::illegal_function_call);
    }
    run.platform.run_interpreter(find_variable(run.platform, interpreter_variable), command);
    return Stage::clean_up;
}

}  // namespace quillbox
