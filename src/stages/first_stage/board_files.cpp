/*
 * Reads what the board hands the first stage: the caller's drop file, the upload's DESC.SDI and
 * the master FILEAREA.DAT. The readers turn a failed read into a stop, so their caller gets either
 * a usable value or a reason. An empty optional inside a successful step means that there is
 * nothing to use or that the node's own file serves. Nothing here writes to the node; a drop file
 * that must be put there is handed back as bytes.
 */
#include "stages/first_stage/board_files.hpp"

#include <utility>

#include "board/work_files.hpp"
#include "stages/door32_sys.hpp"
#include "stages/text_lines.hpp"
#include "stages/upload_location.hpp"

namespace quillbox::stages {

// Picks one source and judges it: the kept set's DOOR.SYS for a retry, then the file
// QUILLBOX_DOOR_SYS names, then the node's own. A chosen source that turns out bad stops the run
// rather than falling through to the next one, which could name another caller.
Step<DropFileRead> read_drop_file(System& system, Report& report, const std::string& node_directory,
                                  const std::optional<KeptSet>& retried_set) {
    std::string bytes;
    // Changed before each file is read, so that the catch below names the file that failed.
    std::string shown;
    std::optional<std::string> copy_for_node;
    const std::optional<std::string> board_copy = system.variable("QUILLBOX_DOOR_SYS");
    std::optional<std::string> kept_copy;
    try {
        if (retried_set) {
            shown = system.join(retried_set->directory(), KeptSet::door_sys);
            kept_copy = retried_set->stored(KeptSet::door_sys);
            // Its caller is not whoever the node or the board's drop file serves now.
            if (!kept_copy) {
                return stop("the kept set " + retried_set->directory() +
                                " holds no DOOR.SYS: the first try could not read the caller's",
                            {"put the DOOR.SYS the upload came with into " +
                             retried_set->directory() + " and run the retry again"});
            }
        }
        if (kept_copy) {
            bytes = std::move(*kept_copy);
            // Copied, not moved: the bytes are still to be judged below.
            copy_for_node = bytes;
        } else if (board_copy && !board_copy->empty()) {
            shown = *board_copy;
            if (system.facts(shown).kind != EntryKind::regular) {
                return stop("QUILLBOX_DOOR_SYS=" + shown + " is not a readable regular file");
            }
            // Line ends are changed before anything else looks at the bytes, so that the text
            // judged and the copy for the node are the same.
            bytes = with_dos_line_ends(system.read(shown, largest_drop_file));
            Door32Reading door32 = read_door32_sys(bytes, shown);
            if (door32.refusal) {
                return std::move(*door32.refusal);
            }
            // A DOOR32.SYS is replaced by the DOOR.SYS made of it; with neither that nor a
            // refusal, the bytes go on as they are.
            if (door32.door_sys) {
                bytes = std::move(*door32.door_sys);
                shown = "the DOOR.SYS made of the DOOR32.SYS " + shown;
            }
            copy_for_node = bytes;
        } else {
            const std::optional<FoundEntry> found =
                DirectoryNames(system, node_directory).find_dos_entry(board::drop_file);
            if (!found) {
                return stop("no DOOR.SYS in " + node_directory,
                            {"the board writes DOOR.SYS into the node work directory before it "
                             "runs the first stage, or QUILLBOX_DOOR_SYS names where it writes "
                             "it"});
            }
            shown = found->path;
            if (found->facts.kind != EntryKind::regular) {
                return stop(shown + " is not a readable regular file");
            }
            bytes = system.read(shown, largest_drop_file);
        }
    } catch (const SystemFailure& failure) {
        return stop(shown + " is not a readable regular file: " + failure.what());
    }
    DropFileVerdict verdict =
        judge_drop_file(bytes, shown, system.conventions().refused_in_caller_names);
    // Done before the refusal is returned, so that the log names the caller even when the drop
    // file is refused.
    if (verdict.caller_name) {
        report.entry.caller = *verdict.caller_name;
    }
    if (verdict.refusal) {
        return std::move(*verdict.refusal);
    }
    return DropFileRead{std::move(*verdict.drop_file), std::move(copy_for_node)};
}

// Works through a side effect of read_drop_file, which sets report.entry.caller once the name is
// known; the step itself, a stop included, is dropped.
void name_the_caller(System& system, Report& report, const std::string& node_directory,
                     const std::optional<KeptSet>& retried_set) {
    static_cast<void>(read_drop_file(system, report, node_directory, retried_set));
}

Step<std::optional<std::string>> read_desc_sdi(System& system, const std::string& node_directory,
                                               bool retry, const std::optional<KeptSet>& upload_set,
                                               const std::optional<std::string>& taken) {
    std::string shown = system.join(node_directory, board::desc_sdi);
    try {
        const std::optional<FoundEntry> found =
            DirectoryNames(system, node_directory).find_dos_entry(board::desc_sdi);
        // Checked before the kind, so for a retry an entry of whatever kind stops the run.
        if (found && retry) {
            return stop(found->path + " is in the node: it belongs to another upload",
                        {"retry when the node is idle"});
        }
        if (found) {
            shown = found->path;
            // A regular one was taken into the upload's set already, even when it could not
            // be removed.
            if (found->facts.kind != EntryKind::regular) {
                return stop(shown + " is not a regular file");
            }
        }
        // Comes after the look at the node, so that a DESC.SDI that is not a regular file stops
        // the run even when no set was made.
        if (!upload_set) {
            return std::optional<std::string>();
        }
        if (taken) {
            return taken;
        }
        shown = system.join(upload_set->directory(), KeptSet::desc_sdi);
        return upload_set->stored(KeptSet::desc_sdi);
    } catch (const SystemFailure& failure) {
        return stop(shown + " cannot be read: " + failure.what());
    }
}

Step<std::optional<std::string>> read_master_file_area_list(System& system,
                                                            const std::string& node_directory) {
    const std::optional<std::string> setting = system.variable("QUILLBOX_FILEAREA");
    // An empty setting counts as unset. The node's copy then only has to exist: its records are
    // not read or checked here.
    if (!setting || setting->empty()) {
        std::optional<std::string> found;
        try {
            found = find_dos_name(system, node_directory, board::file_area_list);
        } catch (const SystemFailure& failure) {
            return stop("cannot look for FILEAREA.DAT in " + node_directory + ": " +
                        failure.what());
        }
        if (!found) {
            return stop(
                "no FILEAREA.DAT in " + node_directory + ", and QUILLBOX_FILEAREA is not set",
                {"set QUILLBOX_FILEAREA to the board's master FILEAREA.DAT: QuillBox "
                 "deletes the node's copy",
                 "at the end of every run, and the first stage puts a fresh one there "
                 "before each run"});
        }
        return std::optional<std::string>();
    }
    const std::string& master = *setting;
    std::optional<std::string> records;
    try {
        if (system.facts(master).kind == EntryKind::regular) {
            records = system.read(master, largest_file_area_list);
        }
    } catch (const SystemFailure&) {
    }
    // A missing file, one that is not regular and a failed read all leave records empty and end in
    // this one stop.
    if (!records) {
        return stop("QUILLBOX_FILEAREA=" + master + " is not a readable file");
    }
    // An empty file would pass the remainder test, since 0 divided by the record size leaves 0, so
    // it is tested on its own. One byte more than two records leaves a remainder of 1 and stops.
    if (records->empty() || records->size() % board::file_area_record_size != 0 ||
        records->size() > largest_file_area_list) {
        return stop("QUILLBOX_FILEAREA=" + master + " is " + std::to_string(records->size()) +
                        " bytes, not a whole number of " +
                        std::to_string(board::file_area_record_size) + "-byte records",
                    {"it must be the board's FILEAREA.DAT; make-filearea makes one from a list "
                     "of area directories"});
    }
    return records;
}

}  // namespace quillbox::stages
