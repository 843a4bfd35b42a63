/*
 * Drives the run as a state machine: each stage returns the next one until clean-up is reached,
 * and then the closing steps run in table order. Stages and steps run inside failure_of, which
 * turns an exception into an error code for respond_to_failure. A failure raised while responding
 * ends the run through fatal_stop, and the stages and steps still to come are left out.
 */
#include "quillbox/run/driver.hpp"

#include <exception>
#include <new>
#include <optional>

#include "quillbox/describe/description.hpp"
#include "quillbox/describe/hand_off_file.hpp"
#include "quillbox/describe/second_stage.hpp"
#include "quillbox/errors/error_trap.hpp"
#include "quillbox/host/drop_file.hpp"
#include "quillbox/host/file_area_lookup.hpp"
#include "quillbox/run/clean_up.hpp"
#include "quillbox/run/command_line.hpp"
#include "quillbox/run/run.hpp"

namespace quillbox {

namespace {

// Runs one piece of work and gives the code it raised, if any. Memory running out is a
// failure like any other, and so is anything else the standard library throws.
template <typename Work>
std::optional<ErrorCode> failure_of(Work&& work) {
    // bad_alloc derives from std::exception, so its handler has to stand before the general one,
    // or running out of memory would be reported as an internal error.
    try {
        work();
    } catch (const RaisedError& error) {
        return error.code();
    } catch (const std::bad_alloc&) {
        return error_code::out_of_memory;
    } catch (const std::exception&) {
        return error_code::internal_error;
    }
    return std::nullopt;
}

Stage run_stage(Run& run, Stage stage) {
    switch (stage) {
        case Stage::check_command_line:
            return check_command_line(run);
        case Stage::probe_file_areas:
            return probe_file_areas(run);
        case Stage::search_file_areas:
            return search_file_areas(run);
        case Stage::open_drop_file:
            return open_drop_file(run);
        case Stage::read_drop_file:
            return read_drop_file(run);
        case Stage::probe_file_id:
            return probe_file_id(run);
        case Stage::probe_desc_sdi:
            return probe_desc_sdi(run);
        case Stage::collect_description:
            return collect_description(run);
        case Stage::write_hand_off:
            return write_hand_off(run);
        case Stage::run_second_stage:
            return run_second_stage(run);
        case Stage::clean_up:
            break;
    }
    // Reached for clean_up, which has no work here: the loop in run_program ends on it.
    return Stage::clean_up;
}

}  // namespace

int run_program(Platform& platform) {
    Run run(platform);
    Stage stage = Stage::check_command_line;
    while (stage != Stage::clean_up) {
        // Set before the stage runs, so that it already names the failing stage when
        // respond_to_failure is called.
        run.state.stage_in_effect = stage;
        const Stage current = stage;
        // When the stage throws, the assignment does not take place and stage still holds the
        // failed one, so the continuation has to replace it or the same stage would run again.
        if (const auto code = failure_of([&] { stage = run_stage(run, current); })) {
            Continuation continuation;
            if (const auto fatal =
                    failure_of([&] { continuation = respond_to_failure(run, *code); })) {
                return fatal_stop(run, *fatal);
            }
            stage = continuation.stage.value_or(Stage::clean_up);
        }
    }
    run.state.stage_in_effect = Stage::clean_up;
    for (const CleanUpStep step : clean_up_steps()) {
        if (const auto code = failure_of([&] { step(run); })) {
            // The continuation is dropped here: once the response returns, the loop goes on to the
            // next step.
            if (const auto fatal = failure_of([&] { respond_to_failure(run, *code); })) {
                return fatal_stop(run, *fatal);
            }
        }
    }
    run.channel.close_quietly();
    return exit_code_of(run.state);
}

}  // namespace quillbox
