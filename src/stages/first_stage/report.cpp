#include "stages/first_stage/report.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "stages/first_stage/file_id.hpp"
#include "stages/first_stage/first_stage.hpp"

namespace quillbox::stages {

namespace {

const std::string unknown = "-";
constexpr std::chrono::seconds log_lock_wait{30};

}  // namespace

Step<std::optional<std::string>> open_log(System& system) {
    const std::optional<std::string> log = system.variable("QUILLBOX_LOG");
    if (!log || log->empty()) {
        return std::optional<std::string>();
    }
    try {
        if (system.lock(*log, log_lock_wait)) {
            return log;
        }
    } catch (const SystemFailure&) {
    }
    return stop("cannot append to QUILLBOX_LOG=" + *log,
                {"make its directory and let this user write the file"});
}

Report::Report(System& system, std::optional<std::string> log_path)
    : system_(system),
      name_(system.conventions().first_stage_command.substr(
          0, system.conventions().first_stage_command.find('.'))),
      log_path_(std::move(log_path)) {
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
    return finish(stopped_before_run, "not listed, QuillBox not run: " + stop.reason, {},
                  stop.retry_repeats_it);
}

int Report::stopped(const StopReason& stop) {
    tell(stop);
    note("nothing in the node work directory was touched");
    return finish_stopped(stop);
}

int Report::finish(int exit_code, std::string meaning, const std::vector<std::string>& left_in_node,
                   bool retry_repeats_it) {
    if (!left_in_node.empty()) {
        meaning += "; left in the node:";
        for (const std::string& name : left_in_node) {
            meaning += " " + name;
        }
    }
    const SystemConventions& conventions = system_.conventions();
    if (entry.kept_set != unknown && retry_repeats_it) {
        meaning += "; a retry would stop the same way: the kept set holds the board's DESC.SDI";
    } else if (entry.kept_set != unknown) {
        meaning += "; to list it again: " + std::string(conventions.first_stage_command) + " " +
                   std::string(conventions.retry_option) + " " + entry.kept_set;
    }
    entry.time = system_.local_time();
    entry.exit_code = exit_code;
    entry.meaning = std::move(meaning);
    const std::string line = format_log_line(entry);
    system_.print_error(name_ + ": " + line + "\n");
    if (log_path_) {
        try {
            const std::unique_ptr<LockedFile> log = system_.lock(*log_path_, log_lock_wait);
            if (!log) {
                throw SystemFailure("it stayed locked");
            }
            log->append(line + std::string(conventions.text_line_end));
        } catch (const SystemFailure&) {
            system_.print_error(name_ + ": could not write to QUILLBOX_LOG=" + *log_path_ + "\n");
        }
    }
    return exit_code;
}

}  // namespace quillbox::stages
