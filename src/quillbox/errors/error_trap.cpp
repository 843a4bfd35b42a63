#include "quillbox/errors/error_trap.hpp"

#include <string>

#include "board/quillbox_messages.hpp"
#include "quillbox/run/work_paths.hpp"

namespace quillbox {

namespace {

constexpr std::int16_t handled_failure = 2;
constexpr std::int16_t unexpected_failure = -1;
constexpr int fatal_exit_code = 255;

void report_unopened(Run& run, std::string_view file_name) {
    run.console.line("ERROR: Unable to open " + node_work_directory(run.platform) + "\\" +
                     std::string(file_name));
}

void report_unexpected(Run& run, ErrorCode code, Stage stage) {
    ConsoleWriter& console = run.console;
    console.text("Error");
    console.number(code);
    console.text("(");
    console.text(run.state.error_texts.text_of(code));
    console.text(") in line");
    console.number(stage_number(stage));
    console.end_line();
}

}  // namespace

Continuation respond_to_failure(Run& run, ErrorCode code) {
    const Stage stage = run.state.stage_in_effect.value_or(Stage::check_command_line);
    switch (stage) {
        case Stage::probe_file_areas:
            report_unopened(run, board::file_area_list);
            run.state.exit_status = handled_failure;
            return Continuation::at(Stage::clean_up);
        case Stage::open_drop_file:
            report_unopened(run, board::drop_file);
            run.state.exit_status = handled_failure;
            return Continuation::at(Stage::clean_up);
        case Stage::probe_file_id:
            return Continuation::at(Stage::probe_desc_sdi);
        case Stage::probe_desc_sdi:
            return Continuation::at(Stage::collect_description);
        case Stage::run_second_stage:
            run.console.line(board::second_stage_refused_message);
            run.state.exit_status = handled_failure;
            return Continuation::at(Stage::clean_up);
        case Stage::clean_up:
            return Continuation::next_step();
        case Stage::check_command_line:
        case Stage::search_file_areas:
        case Stage::read_drop_file:
        case Stage::collect_description:
        case Stage::write_hand_off:
            break;
    }
    report_unexpected(run, code, stage);
    run.state.exit_status = unexpected_failure;
    return Continuation::at(Stage::clean_up);
}

int fatal_stop(Run& run, ErrorCode code) noexcept {
    // The console may be what failed, so every piece of the report is a best effort; none of
    // them needs memory, which may be what ran out.
    const auto best_effort = [](auto&& piece) {
        try {
            piece();
        } catch (...) {
            // Nothing is left to report to.
        }
    };
    best_effort([&] {
        run.console.start_fresh_line();
        run.console.text(run.state.error_texts.text_of(code));
        run.console.text(" during error handling in line");
        run.console.number(
            stage_number(run.state.stage_in_effect.value_or(Stage::check_command_line)));
    });
    // A report cut short still ends its line.
    best_effort([&] { run.console.start_fresh_line(); });
    best_effort([&] {
        if (run.platform.console_is_interactive()) {
            run.console.line("Hit any key to return to system");
            run.platform.wait_for_key();
        }
    });
    run.channel.close_quietly();
    return fatal_exit_code;
}

}  // namespace quillbox
