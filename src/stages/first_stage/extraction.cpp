/*
 * Runs an outside extractor on the upload in a scratch directory and picks the description file
 * out of what it leaves there. The configured words become a program and its arguments, the output
 * goes into the report, and the directory is searched only after exit code 0. What goes wrong with
 * the run is told in the returned Extraction, and removal of the scratch directory is tried
 * whichever way the run ended.
 */
#include "stages/first_stage/extraction.hpp"

#include <algorithm>

#include "stages/first_stage/file_id.hpp"
#include "stages/first_stage/file_id_settings.hpp"

namespace quillbox::stages {

namespace {

ProgramStart start_for(const std::vector<std::string>& words, const std::string& upload) {
    ProgramStart start;
    for (std::string word : words) {
        // The search goes on after the inserted path, so a path that itself holds the placeholder
        // is not expanded again: with a match at 2 and a path of 10 characters, the next search
        // starts at 12.
        for (auto at = word.find(upload_placeholder); at != std::string::npos;
             at = word.find(upload_placeholder, at + upload.size())) {
            word.replace(at, upload_placeholder.size(), upload);
        }
        if (start.program.empty()) {
            start.program = std::move(word);
        } else {
            start.arguments.push_back(std::move(word));
        }
    }
    return start;
}

// The entries at the top of the directory, in byte order so that the same output always gives
// the same description.
ArchiveSearch what_was_left(System& system, const std::string& directory) {
    std::vector<std::string> names = system.list(directory);
    std::sort(names.begin(), names.end());
    ArchiveSearch search;
    search.state = ArchiveState::readable;
    for (const std::string& name : names) {
        if (!is_file_id_member(name)) {
            continue;
        }
        const std::string path = system.join(directory, name);
        // An entry that is not regular is only flagged, and the search goes on. If FILE_ID.DIZ and
        // file_id.diz both match, the upper-case one sorts first and is the one read.
        if (system.facts(path).kind != EntryKind::regular) {
            search.not_regular_found = true;
        } else if (!search.first_regular_data) {
            search.first_regular_data = system.read(path, largest_file_id);
        }
    }
    return search;
}

// Each line of the output as a note of its own, with what no console shows as '?'.
void tell_output(Report& report, const std::string& program, const std::string& output) {
    std::string line;
    const auto flush = [&] {
        if (!line.empty()) {
            report.note("  " + program + ": " + line);
            line.clear();
        }
    };
    for (const char c : output) {
        // CR LF flushes twice, and the second finds an empty line and adds no note.
        if (c == '\n' || c == '\r') {
            flush();
        } else {
            // The cast keeps bytes from 0x80 up from counting as below 0x20 where char is signed;
            // a tab, 0x09, becomes '?'.
            line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
        }
    }
    flush();
}

}  // namespace

Extraction run_extractor(System& system, Report& report, const std::vector<std::string>& words,
                         const std::string& upload_host_path,
                         std::chrono::steady_clock::time_point deadline) {
    const ProgramStart start = start_for(words, upload_host_path);
    Extraction extraction;
    std::string directory;
    try {
        directory = system.make_scratch_directory();
    } catch (const SystemFailure& failure) {
        extraction.failure = failure.what();
        return extraction;
    }
    try {
        const CaughtRun run =
            system.run_caught(start, directory, deadline, largest_extractor_output);
        // Told before the exit code is judged, so that a failed extractor's own messages are in
        // the report.
        tell_output(report, start.program, run.output);
        if (!run.exit_code) {
            extraction.stopped = true;
            extraction.failure = start.program + " was stopped at the time limit";
        } else if (*run.exit_code != 0) {
            extraction.failure =
                start.program + " ended with exit code " + std::to_string(*run.exit_code);
        } else {
            extraction.found = what_was_left(system, directory);
        }
    } catch (const SystemFailure& failure) {
        extraction.failure = failure.what();
    }
    try {
        // A failure here is only noted and leaves the result from above as it is.
        system.remove_tree(directory);
    } catch (const SystemFailure& failure) {
        report.note("cannot remove the extractor's scratch directory: " +
                    std::string(failure.what()));
    }
    return extraction;
}

}  // namespace quillbox::stages
