/*
 * Gathers what a run learns and tells it to the sysop, as messages while it runs and as one log
 * line at its end. open_log() checks at the start that the log can be locked, and the OpenLog it
 * gives goes into the Report. Steps then fill entry and remarks, and each ending passes through
 * finish(), which completes the entry, prints the line, appends it to the log and hands back the
 * exit code.
 */
#include "stages/first_stage/report.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "board/entry_tree.hpp"
#include "stages/first_stage/file_id.hpp"
#include "stages/first_stage/first_stage.hpp"

namespace quillbox::stages {

namespace {

const std::string unknown = "-";
constexpr std::string_view refused_for_good =
    "no retry can change this; if the upload should be listed all the same, list it by hand";
constexpr std::chrono::seconds log_lock_wait{30};

// A word of the retry line as the board's shell (sh, cmd.exe) must be given it: as it is when
// nothing in it means anything there, else quoted.
std::string command_word(const std::string& word, BoardSystem board) {
    if (board == BoardSystem::windows) {
        if (word.find_first_of(" &()[]{}^=;!'+,`~%") == std::string::npos) {
            return word;
        }
        return '"' + word + '"';
    }
    // Here the harmless characters are listed, not the special ones, so a character nobody thought
    // of ends up quoted. An empty word is quoted too, or it would vanish from the command.
    if (!word.empty() &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789/._,:+@%=-") == std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
        // added and the quoting opened again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The retry as the sysop runs it: the entry point by the full path the board called it by,
// when it told, so that the line runs as printed from any directory and in a fresh shell.
std::string retry_command(System& system, const std::string& kept_set) {
    const SystemConventions& conventions = system.conventions();
    std::string entry_point = system.variable(board::entry_point_variable).value_or("");
    if (entry_point.empty()) {
        entry_point = conventions.first_stage_command;
    }
    return command_word(entry_point, conventions.board_system) + " " +
           std::string(conventions.retry_option) + " " +
           command_word(kept_set, conventions.board_system);
}

}  // namespace

// Locked once to see that it can be, then let go: other nodes' runs append to it meanwhile.
Step<std::optional<OpenLog>> open_log(System& system) {
    const std::optional<std::string> log = system.variable("QUILLBOX_LOG");
    if (!log || log->empty()) {
        // An unset log is a success that holds no log, as opposed to the stop below for one that
        // is set but cannot be used.
        return std::optional<OpenLog>();
    }
    try {
        // No file back means that the lock stayed taken for the whole wait. That and a
        // SystemFailure both fall through to the same stop.
        if (std::unique_ptr<LockedFile> file = system.lock(*log, log_lock_wait)) {
            file->let_go();
            return std::optional<OpenLog>(OpenLog{*log, std::move(file)});
        }
    } catch (const SystemFailure&) {
    }
    return stop("cannot append to QUILLBOX_LOG=" + *log,
                {"make its directory and let this user write the file"});
}

Report::Report(System& system, std::optional<OpenLog> log)
    : system_(system),
      name_(system.conventions().first_stage_command.substr(
          0, system.conventions().first_stage_command.find('.'))),
      log_(std::move(log)) {
    // The placeholders make even a run that stops at its first step log a full set of fields.
    // finish() also relies on the one in kept_set to tell whether there is a set to name.
    entry.node = unknown;
    entry.upload = entry.host = entry.caller = entry.area = entry.kept_set = unknown;
    entry.quillbox = unknown;
    entry.file_id = std::string(log_word(FileIdOutcome::not_looked_for));
    if (const std::optional<std::string> id = system.variable("WCNODEID"); id && !id->empty()) {
        entry.node = *id;
    }
}

void Report::note(std::string_view text) {
    system_.print_error(name_ + ": " + std::string(text) + "\n");
}

void Report::tell(const StopReason& stop) {
    system_.print_error(name_ + ": " + stop.reason + "\n");
    for (const std::string& hint : stop.hints) {
        system_.print_error(name_ + ":   " + hint + "\n");
    }
}

int Report::finish_stopped(const StopReason& stop) {
    // Both ways say that QuillBox was not run, but a refusal has its own exit code and hands its
    // outcome on, so that finish() offers no retry for it.
    if (stop.outcome == Outcome::refused) {
        return finish(upload_refused, "refused, QuillBox not run: " + stop.reason, {},
                      Outcome::refused);
    }
    return finish(stopped_before_run, "not listed, QuillBox not run: " + stop.reason, {});
}

int Report::stopped(const StopReason& stop) {
    tell(stop);
    note("nothing in the node work directory was touched");
    return finish_stopped(stop);
}

// The meaning grows in a fixed order: what the caller says, the remarks, the names left in the
// node, then the kept set. With one file left it could read "listed: the second stage took the
// upload; left in the node: DESC.SDI".
int Report::finish(int exit_code, std::string meaning, const std::vector<std::string>& left_in_node,
                   Outcome outcome) {
    for (const std::string& remark : remarks) {
        meaning += "; " + remark;
    }
    if (!left_in_node.empty()) {
        meaning += "; left in the node:";
        for (const std::string& name : left_in_node) {
            meaning += " " + name;
        }
    }
    const SystemConventions& conventions = system_.conventions();
    if (outcome == Outcome::refused) {
        note(refused_for_good);
    }
    // A refused upload's set is mentioned without a retry command, since running it would end in
    // the same refusal.
    if (entry.kept_set != unknown && outcome == Outcome::refused) {
        meaning += "; no retry can list it, so its set is kept apart from those to retry";
    } else if (entry.kept_set != unknown) {
        meaning += "; to list it again: " + retry_command(system_, entry.kept_set);
    }
    // Taken here, so the line bears the time the run ended, not when it began.
    entry.time = system_.local_time();
    entry.exit_code = exit_code;
    entry.meaning = std::move(meaning);
    const std::string line = format_log_line(entry);
    // Printed before the log is tried, so the line reaches standard error even if the log stays
    // locked or cannot be written.
    system_.print_error(name_ + ": " + line + "\n");
    if (log_) {
        try {
            // The file is moved out below, so it is null if finish() is called a second time. The
            // throw sends this and a lock that was not regained in time down the same path as a
            // failed write.
            if (!log_->file || !log_->file->lock_again(log_lock_wait)) {
                throw SystemFailure("it stayed locked");
            }
            // Nothing more may be asked of the file once it let go after its line.
            const std::unique_ptr<LockedFile> file = std::move(log_->file);
            file->append_and_let_go(line + std::string(conventions.text_line_end));
        } catch (const SystemFailure&) {
            system_.print_error(name_ + ": could not write to QUILLBOX_LOG=" + log_->path + "\n");
        }
    }
    // A log that could not be written leaves the exit code as it is, because the code speaks of
    // the upload.
    return exit_code;
}

}  // namespace quillbox::stages
