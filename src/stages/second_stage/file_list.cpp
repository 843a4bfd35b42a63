#include "stages/second_stage/file_list.hpp"

#include <chrono>
#include <optional>

#include "board/node_work_directory.hpp"
#include "board/second_stage_report.hpp"
#include "board/work_files.hpp"
#include "stages/upload_location.hpp"

namespace quillbox::stages {

namespace {

// Long enough for another node's second stage to append its entry.
constexpr std::chrono::seconds list_lock_wait{60};
constexpr std::size_t largest_hand_off = 64 * 1024;
// Set to 1, the second stage shows what it got: its arguments and the hand-off file.
constexpr std::string_view dump_variable = "QUILLBOX_SECOND_STAGE_DUMP";

// Ends the second stage on a failure: the reason on standard error, the report, exit code 1.
struct Failure {
    std::string reason;
};

// The hand-off file as a reader sees it: ^M for CR, $ at the end of a line, as cat -A shows.
std::string visible(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        if (c == '\r') {
            text += "^M";
        } else if (c == '\n') {
            text += "$\n";
        } else {
            text += c;
        }
    }
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    return text;
}

// The upload's file name: the hand-off file's first line up to the blank that follows it.
std::string upload_name_of(std::string_view hand_off) {
    return std::string(hand_off.substr(0, hand_off.find_first_of(" \r\n")));
}

void report(System& system, const board::SecondStageReport& outcome) {
    const std::optional<std::string> path = system.variable(board::second_stage_status_variable);
    if (!path || path->empty()) {
        return;
    }
    const std::string bytes = board::format_report(outcome);
    try {
        // Read once this program ended, and while empty taken for none (command-interpreter
        // writes its own then): a new report is written in place, one that stands replaced.
        try {
            system.create(*path, bytes);
        } catch (const SystemFailure&) {
            system.write(*path, bytes);
        }
    } catch (const SystemFailure& failure) {
        system.print_error(
            "quilbx2: cannot report to the first stage: " + std::string(failure.what()) + "\n");
    }
}

std::string replace_area(std::string text, std::string_view area) {
    constexpr std::string_view placeholder = "{AREA}";
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + area.size())) {
        text.replace(at, placeholder.size(), area);
    }
    return text;
}

// Lists the entry; true when it was listed already.
bool append_entry(System& system, const std::string& area, const std::string& hand_off) {
    const std::optional<std::string> setting = system.variable("QUILLBOX_FILE_LIST");
    if (!setting || setting->empty()) {
        throw Failure{"QUILLBOX_FILE_LIST is not set: there is no file list to put the upload in"};
    }
    const std::string list = replace_area(*setting, area);
    try {
        const std::unique_ptr<LockedFile> file = system.lock(list, list_lock_wait);
        if (!file) {
            throw Failure{"the file list " + list + " stayed locked by another node for " +
                          std::to_string(list_lock_wait.count()) + " s: not listed"};
        }
        const std::string listed = file->read_all();
        if (lists_upload(listed, upload_name_of(hand_off))) {
            // Another node's entry may still be on its way to the disk.
            file->append_and_let_go({});
            system.print(upload_name_of(hand_off) + " stands in " + list +
                         " already: not listed again\n");
            return true;
        }
        // Every entry a whole line of its own, also after a list whose last line has no end,
        // and for an entry of a file name alone.
        std::string entry = hand_off;
        if (!listed.empty() && !listed.ends_with('\n')) {
            entry.insert(0, "\r\n");
        }
        if (!entry.ends_with('\n')) {
            entry += "\r\n";
        }
        file->append_and_let_go(entry);
    } catch (const SystemFailure& failure) {
        throw Failure{"cannot append to the file list " + list + ": " + failure.what()};
    }
    system.print(upload_name_of(hand_off) + " appended to " + list + "\n");
    return false;
}

}  // namespace

bool lists_upload(std::string_view file_list, std::string_view upload_name) {
    if (upload_name.empty()) {
        return false;
    }
    const std::string start = std::string(upload_name) + " ";
    for (std::size_t at = 0; at < file_list.size();) {
        if (file_list.substr(at).starts_with(start)) {
            return true;
        }
        const std::size_t end = file_list.find('\n', at);
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    return false;
}

int list_upload(System& system, const std::vector<std::string>& arguments) {
    board::SecondStageReport outcome;
    try {
        if (arguments.size() < 2) {
            throw Failure{"expected an area number, an edit flag and the caller name"};
        }
        const std::string& area = arguments[0];
        const std::string& edit_flag = arguments[1];
        if (area.empty() || area.find_first_not_of("0123456789") != std::string::npos) {
            throw Failure{"the area number " + area + " is not a number"};
        }
        outcome.area = area;
        if (edit_flag != "/E" && edit_flag != "X") {
            throw Failure{"the edit flag " + edit_flag + " is neither /E nor X"};
        }
        std::string caller;
        for (std::size_t at = 2; at < arguments.size(); ++at) {
            caller += (at > 2 ? " " : "") + arguments[at];
        }
        const bool dump = system.variable(dump_variable).value_or("") == "1";
        if (dump) {
            std::string shown = "Second stage: area " + area + ", edit flag " + edit_flag +
                                ", caller " + caller + "\nArguments, one per line:\n";
            for (const std::string& argument : arguments) {
                shown += "  [" + argument + "]\n";
            }
            system.print(shown);
        }

        const std::string node_id = system.variable("WCNODEID").value_or("");
        const std::string drive = system.drive_directory(std::nullopt);
        const std::optional<std::string> node =
            board::is_node_id(node_id) ? find_node_work_directory(system, drive, node_id)
                                       : std::nullopt;
        if (!node) {
            throw Failure{"no node work directory " + board::node_work_directory(node_id) +
                          " under " + drive};
        }
        const std::optional<FoundEntry> hand_off_file =
            DirectoryNames(system, *node).find_dos_entry(board::hand_off_file);
        std::string hand_off;
        if (hand_off_file && hand_off_file->facts.kind == EntryKind::regular) {
            hand_off = system.read(hand_off_file->path, largest_hand_off);
        }
        if (hand_off.empty()) {
            throw Failure{"no hand-off file QUILLBOX.TMP in " + *node + ": nothing to list"};
        }
        if (dump) {
            system.print("Hand-off file " + hand_off_file->path + " (^M is CR, $ is LF):\n" +
                         visible(hand_off));
        }
        outcome.already_listed = append_entry(system, area, hand_off);
    } catch (const Failure& failure) {
        system.print_error("quilbx2: " + failure.reason + "\n");
        outcome.status = 1;
    } catch (const SystemFailure& failure) {
        system.print_error("quilbx2: " + std::string(failure.what()) + "\n");
        outcome.status = 1;
    }
    report(system, outcome);
    return outcome.status;
}

}  // namespace quillbox::stages
