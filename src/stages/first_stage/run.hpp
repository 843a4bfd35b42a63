#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "stages/first_stage/report.hpp"
#include "stages/first_stage/step.hpp"
#include "stages/kept_sets/kept_set.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// QuillBox's run on the node, as the board would start it, with the second stage reporting
// into the upload's kept set.
struct QuillBoxStart {
    const std::string& quillbox;
    const std::string& dos_path;
    const std::string& drive;
    // The node this run is on: a retry's may come from its kept set alone, and QuillBox
    // needs it in WCNODEID all the same.
    const std::string& node_id;
    const std::string& comspec;
    // Where the second stage reports what became of the upload.
    std::string report_path;
    // QUILLBOX_TIME_LIMIT, and when it runs out for the first stage as a whole: QuillBox gets
    // what is left of it.
    std::chrono::seconds time_limit;
    std::chrono::steady_clock::time_point deadline;
};

// QuillBox's exit code; nothing when it and what it started were stopped at the time limit.
// What it wrote goes to the console as it comes, and into the log entry.
Step<std::optional<int>> run_quillbox(System& system, Report& report, const QuillBoxStart& start);

// How a run that went as far as QuillBox ends: its exit code and the log line's words for it.
struct Ending {
    int exit_code;
    std::string meaning;
    // True for a listed upload whose kept set is marked listed: it goes once the log line is
    // written.
    bool remove_set = false;
    // Refused: an upload the file list holds already.
    Outcome outcome = Outcome::kept;
};

// Listed only when QuillBox handed the upload on and the second stage reported it whole in the
// list; then the kept set is marked listed. Every other ending keeps it as it is. QuillBox's own
// exit codes other than 0 were foreseen to be none, and so are told as a fault of the stages.
Ending outcome_of(Report& report, const QuillBoxStart& start, std::optional<int> quillbox_status,
                  KeptSet& upload_set);

// The kept set of a listed upload goes only after the log line, so that a run that ends in
// between still leaves what a retry would refuse, and the sysop what the log does not say.
void remove_listed_set(Report& report, KeptSet& upload_set);

}  // namespace quillbox::stages
