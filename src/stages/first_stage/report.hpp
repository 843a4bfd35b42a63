#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stages/first_stage/log_line.hpp"
#include "stages/first_stage/step.hpp"
#include "stages/stop_reason.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// QUILLBOX_LOG as the run found it writable at its start: held open, not locked, for the line
// at its end.
struct OpenLog {
    std::string path;
    std::unique_ptr<LockedFile> file;
};

// What the first stage tells the sysop: notes on standard error as the run goes, and at its
// end the one log line, on standard error and in QUILLBOX_LOG when that is set. The steps fill
// the log entry with what they learn, so that a stop at any of them logs all that is known.
class Report {
  public:
    // Nothing as the log: the line goes to standard error alone.
    Report(System& system, std::optional<OpenLog> log);

    LogEntry entry;
    // Said after the meaning of whatever ending the run comes to.
    std::vector<std::string> remarks;

    void note(std::string_view text);
    // The reason for a stop and its hints, as they are known.
    void tell(const StopReason& stop);
    // The end of a run stopped before QuillBox ran, once what it placed in the node is out.
    int finish_stopped(const StopReason& stop);
    // A stop before the node was locked, which leaves the node as it is and says so.
    int stopped(const StopReason& stop);
    // Writes the log line and gives back the exit code. The names are the work files of this
    // upload that could not be removed from the node. A kept set is named with the retry that
    // lists it, unless the upload is refused.
    int finish(int exit_code, std::string meaning, const std::vector<std::string>& left_in_node,
               Outcome outcome = Outcome::kept);

  private:
    System& system_;
    // The first stage's entry point without its extension, as the messages name it.
    std::string name_;
    std::optional<OpenLog> log_;
};

// QUILLBOX_LOG, when it is set and can be appended to; nothing when it is not set.
Step<std::optional<OpenLog>> open_log(System& system);

}  // namespace quillbox::stages
