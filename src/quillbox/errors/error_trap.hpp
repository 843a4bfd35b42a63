#pragma once

#include <optional>

#include "quillbox/errors/raised_error.hpp"
#include "quillbox/run/run.hpp"
#include "quillbox/run/stage.hpp"

namespace quillbox {

// Where the run goes on after a failure: the first step of a stage, or (inside the closing
// stage) the step after the failing one.
struct Continuation {
    std::optional<Stage> stage;

    static Continuation at(Stage next) { return Continuation{next}; }
    static Continuation next_step() { return Continuation{std::nullopt}; }
};

// Decides by the stage in effect alone what a failure means: an expected absence, a
// message of its own, or the unexpected-error report.
Continuation respond_to_failure(Run& run, ErrorCode code);

// A failure while responding to a failure: reports it, lets go of the open file and gives
// the exit code, without the closing stage.
int fatal_stop(Run& run, ErrorCode code) noexcept;

}  // namespace quillbox
