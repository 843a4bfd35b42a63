/*
 * Turns a finished run on the fake platform into an outcome that can be compared, and tells in
 * readable lines where a run went wrong. outcome_of copies the console, exit code, drive and
 * interpreter starts out of the platform. differences sets two such outcomes side by side and
 * leaves the drives to compare_drives. broken_promises needs no expected outcome: it compares the
 * final drive with the scenario's and then replays the recorded operations in order. Both return
 * an empty list when there is nothing to report.
 */
#include "quillbox/sweep/sweep_checks.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

namespace quillbox::sweep {

namespace {

std::string shown_file(const std::optional<std::string>& bytes) {
    return bytes ? shown(*bytes) : "(none)";
}

std::string shown_starts(const std::vector<HandOff>& starts) {
    if (starts.empty()) {
        return "(not started)";
    }
    std::string text;
    for (const HandOff& start : starts) {
        text += "[" + shown(start.command) + " with QUILLBOX.TMP " +
                shown_file(start.hand_off_file) + "]";
    }
    return text;
}

// Walks the union of both path sets, so that a file present on one side only is reported as well.
// The set names each path once and in sorted order.
void compare_drives(const std::map<std::string, std::string>& expected,
                    const std::map<std::string, std::string>& seen,
                    std::vector<std::string>& found) {
    std::set<std::string> paths;
    for (const auto& [path, bytes] : expected) {
        paths.insert(path);
    }
    for (const auto& [path, bytes] : seen) {
        paths.insert(path);
    }
    for (const std::string& path : paths) {
        const auto want = expected.find(path);
        const auto got = seen.find(path);
        // Compares the states as text. A missing file reads "absent" and an empty one reads
        // holding "", so the two are told apart.
        const auto state = [](const auto& entry, const auto& end) {
            return entry == end ? std::string("absent") : "holding " + shown(entry->second);
        };
        if (state(want, expected.end()) != state(got, seen.end())) {
            found.push_back(path + ": expected " + state(want, expected.end()) + ", seen " +
                            state(got, seen.end()));
        }
    }
}

}  // namespace

// The name is appended directly, so node_directory must end with its separator. The whole path has
// to match: the same name in another directory is no work file.
bool is_work_file(const std::string& path, const Scenario& scenario) {
    return std::any_of(work_files.begin(), work_files.end(), [&](std::string_view name) {
        return path == scenario.node_directory + std::string(name);
    });
}

// Backslashes and quotes are escaped too, so different bytes never give the same text: a real line
// feed shows as \n, a backslash followed by n as \\n. Bytes from 0x7f up pass through unchanged.
std::string shown(std::string_view bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\\' || c == '"') {
            text += '\\';
            // The cast below matters where char is signed: bytes from 0x80 up would be negative
            // there and count as control characters.
            text += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            text += escaped;
        } else {
            text += c;
        }
    }
    return text + "\"";
}

Outcome outcome_of(const testing::FakePlatform& platform, const Scenario& scenario, int exit_code) {
    Outcome outcome{platform.console_bytes(), exit_code, platform.drive(), {}};
    const std::string hand_off_path = scenario.node_directory + "QUILLBOX.TMP";
    // The hand-off file is taken from the files recorded with each start, not from the final
    // drive, where clean-up may already have removed it. A start without one gets nullopt, which
    // shown_file prints as (none).
    for (const auto& start : platform.interpreter_starts()) {
        const auto found = start.files.find(hand_off_path);
        outcome.second_stages.push_back(HandOff{
            start.command,
            found == start.files.end() ? std::nullopt : std::optional<std::string>(found->second)});
    }
    return outcome;
}

std::vector<std::string> differences(const Outcome& expected, const Outcome& seen) {
    std::vector<std::string> found;
    if (expected.console != seen.console) {
        found.push_back("console: expected " + shown(expected.console) + ", seen " +
                        shown(seen.console));
    }
    if (expected.exit_code != seen.exit_code) {
        found.push_back("exit code: expected " + std::to_string(expected.exit_code) + ", seen " +
                        std::to_string(seen.exit_code));
    }
    // Vectors compare element by element, so the order and the number of the starts count as well
    // as their contents.
    if (expected.second_stages != seen.second_stages) {
        found.push_back("second stage: expected " + shown_starts(expected.second_stages) +
                        ", seen " + shown_starts(seen.second_stages));
    }
    compare_drives(expected.drive, seen.drive, found);
    return found;
}

std::vector<std::string> broken_promises(const testing::FakePlatform& platform,
                                         const Scenario& scenario) {
    std::vector<std::string> found;
    const std::map<std::string, std::string> drive = platform.drive();
    for (const auto& [path, bytes] : scenario.drive) {
        const auto now = drive.find(path);
        // Work files may change or vanish. A file the run newly made goes unnoticed here, but the
        // operations below report its path if it lies outside the node directory.
        if (!is_work_file(path, scenario) && (now == drive.end() || now->second != bytes)) {
            found.push_back(path + " was changed or removed");
        }
    }
    // The program holds one file at a time and never asks to delete the file it holds.
    std::map<std::string, int> open_files;
    // The total over all paths, which finds a second open file; open_files counts by path, which
    // finds a deletion of the held one.
    int files_open = 0;
    for (const auto& operation : platform.operations()) {
        switch (operation.call) {
            case Call::open_read:
            case Call::open_write:
                // An open that raised holds nothing and must not be counted.
                if (!operation.raised) {
                    if (files_open > 0) {
                        found.push_back("opened " + operation.path + " while another was open");
                    }
                    ++open_files[operation.path];
                    ++files_open;
                }
                break;
            case Call::close:
                // A close without a counted open is passed over, so neither count falls below
                // zero.
                if (open_files[operation.path] > 0) {
                    --open_files[operation.path];
                    --files_open;
                }
                break;
            case Call::remove:
                // The request alone is enough; whether the removal raised is not looked at.
                if (open_files[operation.path] > 0) {
                    found.push_back("asked to delete " + operation.path + " while it was open");
                }
                break;
            default:
                break;
        }
        // Operations without a path have no directory to check.
        if (!operation.path.empty() && !operation.path.starts_with(scenario.node_directory)) {
            found.push_back(std::string(name_of(operation.call)) + " outside the node work " +
                            "directory: " + operation.path);
        }
        // Applies inside the node directory too: DOOR.SYS may only be opened for reading, read and
        // closed.
        if (operation.path.ends_with("\\DOOR.SYS") && operation.call != Call::open_read &&
            operation.call != Call::read && operation.call != Call::close) {
            found.push_back(std::string(name_of(operation.call)) + " on DOOR.SYS");
        }
    }
    if (platform.open_handles() != 0) {
        found.push_back(std::to_string(platform.open_handles()) + " file(s) still open at exit");
    }
    return found;
}

}  // namespace quillbox::sweep
