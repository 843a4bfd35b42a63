/*
 * Returns 0 once the usage is shown; otherwise the exit code is the listing's own, also when there
 * are no arguments at all.
 */
#include "stages/second_stage/second_stage.hpp"

#include "stages/second_stage/file_list.hpp"
#include "stages/usage.hpp"

namespace quillbox::stages {

int run_second_stage(System& system, const std::vector<std::string>& arguments) {
    if (!arguments.empty() && asks_for_help(arguments[0])) {
        system.print(second_stage_usage(system.conventions().board_system));
        return 0;
    }
    return list_upload(system, arguments);
}

}  // namespace quillbox::stages
