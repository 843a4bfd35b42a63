/*
 * Moves an upload's files between its kept set and the node: stores what a retry needs, takes and
 * tidies FILE_ID.DIZ, puts the work files in place, and clears them away again. NodeChanges ties
 * the two halves together: put_work_files_in_place fills it, and clear_node, put_drop_file_back
 * and take_out_after_stop read it to tell this run's files from those the board wrote since. Up to
 * the placing, a SystemFailure becomes a stop; in the clearing it becomes a note, so that clearing
 * goes on as far as it can.
 */
#include "stages/first_stage/work_files.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "board/dos_text.hpp"
#include "board/letter_case.hpp"
#include "board/work_files.hpp"
#include "stages/first_stage/board_files.hpp"
#include "stages/first_stage/extraction.hpp"
#include "stages/first_stage/file_id.hpp"
#include "stages/first_stage/tidy_file_id.hpp"
#include "stages/kept_sets/leftovers.hpp"
#include "stages/text_lines.hpp"
#include "stages/upload_location.hpp"

namespace quillbox::stages {

namespace {

// What QuillBox deletes at the end of every run.
constexpr std::string_view work_files[] = {board::file_id_diz, board::desc_sdi,
                                           board::file_area_list, board::hand_off_file};

RunFile run_file(System& system, const std::string& path) {
    const EntryFacts facts = system.facts(path);
    return RunFile{path, facts.identity, facts.modified};
}

// Whether the path still names that very file.
bool is_run_file(System& system, const RunFile& file) {
    const EntryFacts facts = system.facts(file.path);
    // A file written over in place can keep its identity, so the time has to match as well. A path
    // that is gone is no longer the run's file.
    return facts.kind != EntryKind::missing && facts.identity == file.identity &&
           facts.modified == file.modified;
}

// The same path is not enough: a file written anew at a recorded path since then does not count as
// one of them.
bool is_one_of(System& system, const std::vector<RunFile>& files, const std::string& path) {
    for (const RunFile& file : files) {
        if (file.path == path && is_run_file(system, file)) {
            return true;
        }
    }
    return false;
}

// A work file this run puts into the node, at a name of the node found before the step's first
// write.
struct Placing {
    std::string path;
    std::string_view bytes;
    // One that takes the place of a file the node holds still (a left one that could not be
    // removed) is written over it, as only a write replaces it; any other is made aside, under
    // a name no board file has (one a killed run left half written goes with the next run), and
    // takes its name once it is recorded.
    bool replaces = false;
};

// Where the placing is written.
std::string written_at(System& system, const std::string& node_directory, const Placing& placing) {
    // The + 1 passes over the separator after the directory: with "/n/1" as the node,
    // "/n/1/DESC.SDI" gives "DESC.SDI", which then gets the prefix. The paths must therefore start
    // with node_directory exactly as given here.
    return placing.replaces
               ? placing.path
               : system.join(node_directory, std::string(placed_aside_prefix) +
                                                 placing.path.substr(node_directory.size() + 1));
}

// What the upload gives as its FILE_ID.DIZ: read as an archive, or, for a kind libarchive
// cannot read that the sysop named an extractor for, from what the extractor leaves.
FileIdChoice look_for_file_id(System& system, Report& report, const std::string& host_path,
                              const FileIdLooking& looking) {
    // Half of the time left goes to the search and the extractor together, as both get this one
    // deadline: with 60 seconds left they share 30. Once the time is up, max makes the rest zero,
    // and the deadline is now instead of a moment before it.
    const auto now = std::chrono::steady_clock::now();
    const auto deadline =
        now + std::max<std::chrono::steady_clock::duration>(looking.deadline - now, {}) / 2;
    const FileIdSettings& settings = looking.settings;
    const ArchiveSearch search = system.read_archive(host_path, &is_file_id_member, largest_file_id,
                                                     {settings.decompressed_limit, deadline});
    // Only a kind that was not read goes on to an extractor, and the reason then names the kind,
    // which is the key the extractors are looked up by. Every other state, damaged or encrypted
    // for instance, is settled from this search alone.
    if (search.state != ArchiveState::kind_not_read) {
        return choose_file_id(search);
    }
    const auto extractor = settings.extractors.find(search.reason);
    if (extractor == settings.extractors.end()) {
        return choose_file_id(search);
    }
    const Extraction extraction =
        run_extractor(system, report, extractor->second, host_path, deadline);
    // A stopped extractor counts as giving up, which file_id_as_taken also puts among the remarks;
    // one that failed by itself only gets a note. What a successful one found goes through the
    // same choice as an archive that was read directly.
    if (extraction.stopped) {
        return {FileIdOutcome::gave_up, {}, extraction.failure};
    }
    if (!extraction.found) {
        return {FileIdOutcome::extractor_failed,
                {},
                "the " + search.reason + " extractor failed: " + extraction.failure};
    }
    return choose_file_id(*extraction.found);
}

constexpr std::string_view file_id_as_is_setting = "QUILLBOX_DIZ_AS_IS";

// The FILE_ID.DIZ as it was taken, from the upload into its kept set (a retry's set holds it
// already once the upload was looked at, unless other settings may give one now); the kept set
// keeps it so, so that a retry tidies it as the first run did.
std::optional<std::string> file_id_as_taken(System& system, Report& report, KeptSet& upload_set,
                                            const std::string& host_path,
                                            const FileIdLooking& looking) {
    // The word in the kept set decides whether to look at all. A settled one is copied to the log
    // entry and the stored bytes are returned, without reading the upload again.
    const std::string looked_for = upload_set.upload().file_id;
    if (looked_for != log_word(FileIdOutcome::not_looked_for) &&
        !settings_may_give_file_id(looked_for)) {
        report.entry.file_id = looked_for;
        return upload_set.stored(KeptSet::file_id_diz);
    }
    std::optional<std::string> taken;
    const FileIdChoice choice = look_for_file_id(system, report, host_path, looking);
    switch (choice.outcome) {
        case FileIdOutcome::not_an_archive:
            report.note("the upload " + host_path + " is no archive: no FILE_ID.DIZ taken");
            break;
        case FileIdOutcome::kind_not_read:
            report.note("the upload " + host_path + " is an archive of kind " + choice.reason +
                        ", which the stages do not read: no FILE_ID.DIZ taken");
            break;
        case FileIdOutcome::damaged:
            report.note("the upload " + host_path + " is a damaged archive (\"" + choice.reason +
                        "\"): no FILE_ID.DIZ taken");
            break;
        case FileIdOutcome::encrypted:
            report.note("the upload " + host_path + " is encrypted: no FILE_ID.DIZ taken");
            break;
        case FileIdOutcome::gave_up:
            report.note("looking for FILE_ID.DIZ in the upload " + host_path +
                        " gave up: " + choice.reason + ": no FILE_ID.DIZ taken");
            report.remarks.push_back("FILE_ID.DIZ not looked for to the end: " + choice.reason);
            break;
        case FileIdOutcome::extractor_failed:
            report.note(choice.reason + ": no FILE_ID.DIZ taken from the upload " + host_path);
            break;
        case FileIdOutcome::none:
            report.note("the upload holds no FILE_ID.DIZ");
            break;
        case FileIdOutcome::not_regular:
            report.note("FILE_ID.DIZ in the upload is not a regular file: not taken");
            break;
        case FileIdOutcome::too_large:
            report.note("FILE_ID.DIZ in the upload is larger than " +
                        std::to_string(largest_file_id) + " bytes: not taken");
            break;
        // What is left here are the outcomes that come with bytes. They are stored before any
        // tidying, and are the only case in which something is returned.
        default:
            upload_set.store_file_id(choice.bytes);
            taken = choice.bytes;
            break;
    }
    report.entry.file_id = std::string(log_word(choice.outcome));
    // Recorded after the bytes are stored: a run that ends in between leaves the earlier word, so
    // a retry decides by that one and not by a word for bytes that never reached the set.
    upload_set.record_file_id(report.entry.file_id);
    return taken;
}

}  // namespace

KeptSet make_upload_set(System& system, const KeptSetToMake& to_make) {
    return KeptSet::make(system, to_make.kept_sets_directory, to_make.upload);
}

void complete_upload_set(Report& report, KeptSet& upload_set) {
    upload_set.complete();
    // Reached only when complete() has succeeded, so the log entry does not name a set that could
    // not be completed.
    report.entry.kept_set = upload_set.directory();
}

// A run that comes without a kept set gets one here, with DESC.SDI as the board wrote it; a set
// that is there already keeps its own DESC.SDI. DOOR.SYS is stored either way, and the set is
// completed only after that.
Check keep_what_a_retry_needs(System& system, Report& report, std::optional<KeptSet>& upload_set,
                              const KeptSetToMake& to_make,
                              const std::optional<std::string>& desc_sdi,
                              const DropFile& drop_file) {
    try {
        if (!upload_set) {
            // Assigned before anything is stored in it, so that the caller holds the set even when
            // a later store fails, and take_out_after_stop can still complete it.
            upload_set = make_upload_set(system, to_make);
            if (desc_sdi) {
                upload_set->store(KeptSet::desc_sdi, *desc_sdi);
            }
        }
        upload_set->store(KeptSet::door_sys, drop_file.first_lines());
        complete_upload_set(report, *upload_set);
        upload_set->clear_report();
    } catch (const SystemFailure& failure) {
        return stop("cannot keep what a retry needs: " + std::string(failure.what()),
                    {"QUILLBOX_KEPT names the directory of the kept sets"});
    }
    return std::nullopt;
}

// The Step is true for either answer, since both let the run go on; the setting itself has to be
// read with *. Unset, empty and "0" mean tidying, "1" means as is, and anything else, such as
// "yes", stops the run.
Step<bool> read_file_id_as_is(System& system) {
    const std::string setting = system.variable(file_id_as_is_setting).value_or("");
    if (setting.empty() || setting == "0") {
        return false;
    }
    if (setting == "1") {
        return true;
    }
    return stop(std::string(file_id_as_is_setting) + "=" + setting + " is neither 0 nor 1");
}

// An empty optional in the Step is no failure: the upload gave no FILE_ID.DIZ, and the run goes on
// without one. Only a SystemFailure on the way stops it.
Step<std::optional<std::string>> take_file_id(System& system, Report& report, KeptSet& upload_set,
                                              const std::string& host_path,
                                              const FileIdPlacing& placing,
                                              const FileIdLooking& looking) {
    std::optional<std::string> taken;
    try {
        taken = file_id_as_taken(system, report, upload_set, host_path, looking);
    } catch (const SystemFailure& failure) {
        return stop("cannot take FILE_ID.DIZ from the upload into its kept set: " +
                    std::string(failure.what()));
    }
    if (taken && !placing.as_is) {
        // QuillBox reads the DESC.SDI line first; the DIZ is tidied to sit beside it.
        std::optional<std::string> desc_sdi_line;
        if (placing.desc_sdi) {
            if (std::vector<std::string> first = board::dos_text_lines(*placing.desc_sdi, 1);
                !first.empty()) {
                desc_sdi_line = std::move(first.front());
            }
        }
        if (TidiedFileId tidied = tidy_file_id(*taken, desc_sdi_line); tidied.changed) {
            // This replaces the word file_id_as_taken put into the log entry. The kept set's
            // record stays as it is, because the bytes it holds are the untidied ones.
            report.entry.file_id = std::string(log_word(FileIdOutcome::taken_tidied));
            // The optional is spelled out because a return converts only once by a class's own
            // conversion: string to optional to Step would be two.
            return std::optional<std::string>(std::move(tidied.bytes));
        }
    }
    return taken;
}

std::string desc_sdi_for_node(const std::string& board_desc_sdi) {
    return has_unix_line_ends(board_desc_sdi) ? unix_to_dos_line_ends(board_desc_sdi)
                                              : board_desc_sdi;
}

// The order carries the safety of a killed or stopped run: look up names, clear the old file area
// list, write new files aside, record them, rename them, and copy the drop file last. NodeChanges
// is filled along the way and not at the end, so that take_out_after_stop has what was placed up
// to a stop.
Check put_work_files_in_place(System& system, const std::string& node_directory,
                              NodeChanges& changes, const WorkFiles& files) {
    try {
        // Every name is looked up before the first write into the node, so that one listing
        // serves them all; the names are distinct, so placing one changes none of the others.
        DirectoryNames names(system, node_directory);
        // A name the node holds already is written in the spelling found there, since a second
        // spelling beside it would leave two files for one DOS name.
        const auto placing_at = [&](std::string_view name, std::string_view bytes) {
            const std::optional<FoundEntry> found = names.find_dos_entry(name);
            return found ? Placing{found->path, bytes, true}
                         : Placing{system.join(node_directory, name), bytes, false};
        };
        std::vector<std::pair<std::string_view, std::vector<std::string>>> spellings_of;
        for (const std::string_view name : work_files) {
            spellings_of.emplace_back(name, names.all_spellings(name));
        }
        std::vector<Placing> placings;
        if (files.master_file_area_list) {
            // No spelling of it is left to take.
            placings.push_back({system.join(node_directory, board::file_area_list),
                                *files.master_file_area_list, false});
        }
        if (files.desc_sdi) {
            placings.push_back(placing_at(board::desc_sdi, *files.desc_sdi));
        }
        if (files.file_id_diz) {
            placings.push_back(placing_at(board::file_id_diz, *files.file_id_diz));
        }
        // Looked up here with the others, although it is used last, so that it comes from the
        // listing made before the first write.
        const std::optional<FoundEntry> drop_file =
            files.drop_file_copy ? names.find_dos_entry(board::drop_file) : std::nullopt;

        // Clearing the list as well as the files matters: the recording below would otherwise look
        // for files that are gone. Only the new list's own path is added there afterwards.
        if (files.master_file_area_list) {
            for (auto& [name, spellings] : spellings_of) {
                if (name == board::file_area_list) {
                    for (const std::string& path : spellings) {
                        system.remove(path);
                    }
                    spellings.clear();
                }
            }
        }
        // Each is known by what the system says of it once written: the name it takes keeps
        // its identity and time.
        std::vector<EntryFacts> written;
        // The caller's list may hold entries already. Each placing adds exactly one, so
        // placings[at] belongs to changes.placed[first_placed + at]: with one entry there before,
        // placings[1] is at index 2.
        const std::size_t first_placed = changes.placed.size();
        for (const Placing& placing : placings) {
            const std::string at = written_at(system, node_directory, placing);
            if (placing.replaces) {
                system.write(at, placing.bytes);
            } else {
                system.create(at, placing.bytes);
            }
            written.push_back(system.facts(at));
            // Noted under the name it has now, which for a new file is the one aside; the renaming
            // below puts in the final one.
            changes.placed.push_back(RunFile{at, written.back().identity, written.back().modified});
        }
        // One record of every work file the node will hold as QuillBox starts, written before
        // any placed one takes its name: should the run be killed from then on, the next run on
        // the node knows each for this upload's under either name (what is still aside goes by
        // its name).
        std::vector<LeftFile> recorded;
        for (auto& [name, spellings] : spellings_of) {
            for (std::size_t at = 0; at < placings.size(); ++at) {
                // Adds a new file to the spellings of its work file. One that replaces a file
                // found in the listing is there already and must not be recorded twice: with
                // desc.sdi written over and FILE_ID.DIZ new, only the latter is added, and each
                // gets one record.
                if (board::same_ignoring_case(placings[at].path.substr(node_directory.size() + 1),
                                              name) &&
                    std::find(spellings.begin(), spellings.end(), placings[at].path) ==
                        spellings.end()) {
                    spellings.push_back(placings[at].path);
                }
            }
            std::sort(spellings.begin(), spellings.end());
            for (const std::string& path : spellings) {
                const std::string entry_name = path.substr(node_directory.size() + 1);
                const auto placed = std::find_if(placings.begin(), placings.end(),
                                                 [&](const Placing& p) { return p.path == path; });
                // A new file is still aside, so asking the system about its final path would find
                // nothing. Its facts come from when it was written, at the same index as its
                // placing, and its fingerprint from the bytes in hand.
                if (placed != placings.end()) {
                    const EntryFacts& facts = written[placed - placings.begin()];
                    changes.before_run.push_back(RunFile{path, facts.identity, facts.modified});
                    recorded.push_back(fingerprint_of(entry_name, facts, placed->bytes));
                    continue;
                }
                // A work file the node held before and this run does not replace. It is recorded
                // too, so that clear_node removes it and does not take it for one the board wrote
                // during the run.
                changes.before_run.push_back(run_file(system, path));
                if (std::optional<LeftFile> file =
                        fingerprint(system, node_directory, entry_name)) {
                    recorded.push_back(std::move(*file));
                }
            }
        }
        // A failure here stops the run before any rename, so new files are still under their aside
        // names, where changes.placed has them.
        try {
            system.write(changes.left_files_record, format_left_files(recorded));
        } catch (const SystemFailure& failure) {
            return stop("cannot record this upload's work files: " + std::string(failure.what()));
        }
        for (std::size_t at = 0; at < placings.size(); ++at) {
            if (!placings[at].replaces) {
                RunFile& placed = changes.placed[first_placed + at];
                system.rename(placed.path, placings[at].path);
                // Updated right after each rename, so that if a later one fails, every entry still
                // names the place its file is at.
                placed.path = placings[at].path;
            }
        }
        if (files.drop_file_copy) {
            const std::string path =
                drop_file ? drop_file->path : system.join(node_directory, board::drop_file);
            // Stays empty when the node had no DOOR.SYS, and the copy is then removed afterwards.
            // A DOOR.SYS of zero bytes is a value all the same and is written back.
            std::optional<std::string> before;
            if (drop_file && drop_file->facts.kind == EntryKind::regular) {
                before = system.read(drop_file->path, largest_drop_file);
            }
            system.write(path, *files.drop_file_copy);
            // The facts are taken after the write, as the write itself changes the time. A later
            // difference then means that somebody else wrote the file.
            changes.door_sys_before = DoorSysBefore{run_file(system, path), std::move(before)};
        }
    } catch (const SystemFailure& failure) {
        return stop("cannot put the work files into " + node_directory + ": " + failure.what());
    }
    return std::nullopt;
}

void put_drop_file_back(System& system, Report& report, NodeChanges& changes) {
    if (!changes.door_sys_before) {
        return;
    }
    const DoorSysBefore& before = *changes.door_sys_before;
    try {
        if (!is_run_file(system, before.copy)) {
            report.note("the board wrote " + before.copy.path +
                        " while the run went on: left as the board wrote it");
        } else if (before.bytes) {
            system.write(before.copy.path, *before.bytes);
        } else {
            system.remove(before.copy.path);
        }
    } catch (const SystemFailure& failure) {
        report.note("cannot put the node's DOOR.SYS back as it was: " +
                    std::string(failure.what()));
    }
    // Reset whatever came of it, so that a second call, such as the one in take_out_after_stop,
    // does nothing.
    changes.door_sys_before.reset();
}

// Returns the names of what stays in the node, for whatever reason. The record of left files ends
// in one of three ways: removed when no removal failed, rewritten with the files that could not be
// removed, or untouched when those could not be told.
std::vector<std::string> clear_node(System& system, Report& report,
                                    const std::string& node_directory,
                                    const std::string& left_files_record,
                                    const NodeChanges& changes) {
    std::vector<std::string> left_in_node;
    std::vector<LeftFile> left;
    bool listed_whole = true;
    // Every work file's spellings come from one listing, taken before the first is removed.
    std::vector<std::pair<std::string_view, std::vector<std::string>>> spellings_of;
    try {
        DirectoryNames names(system, node_directory);
        for (const std::string_view name : work_files) {
            spellings_of.emplace_back(name, names.all_spellings(name));
        }
    } catch (const SystemFailure& failure) {
        report.note(failure.what());
        left_in_node.assign({"perhaps any work file (the node cannot be listed)"});
        listed_whole = false;
        // Drops what was gathered before the failure, so the loop below removes nothing on half a
        // listing.
        spellings_of.clear();
    }
    for (const auto& [name, spellings] : spellings_of) {
        for (const std::string& path : spellings) {
            const std::string entry_name = path.substr(node_directory.size() + 1);
            try {
                // QuillBox writes its hand-off file during the run; the board never does.
                if (name != board::hand_off_file && !is_one_of(system, changes.before_run, path)) {
                    left_in_node.push_back(entry_name + " (written by the board during the run)");
                    continue;
                }
                system.remove(path);
            } catch (const SystemFailure& failure) {
                report.note(failure.what());
                left_in_node.push_back(entry_name);
                try {
                    // A file that would not go is recorded by its fingerprint, by which a later
                    // run can know it again. If even that fails, the new record would lack it, so
                    // the old one is kept.
                    if (std::optional<LeftFile> file =
                            fingerprint(system, node_directory, entry_name)) {
                        left.push_back(std::move(*file));
                    }
                } catch (const SystemFailure&) {
                    listed_whole = false;
                }
            }
        }
    }
    // What could not be told apart stays as recorded before the run.
    if (!listed_whole) {
        return left_in_node;
    }
    try {
        if (left.empty()) {
            system.remove(left_files_record);
        } else {
            system.write(left_files_record, format_left_files(left));
        }
    } catch (const SystemFailure& failure) {
        report.note("cannot record the files left in the node: " + std::string(failure.what()));
    }
    return left_in_node;
}

void take_out_after_stop(System& system, Report& report, NodeChanges& changes, bool retry,
                         std::optional<KeptSet>& upload_set,
                         const std::optional<DropFile>& drop_file) {
    put_drop_file_back(system, report, changes);
    try {
        for (const RunFile& file : changes.placed) {
            // Removes only what is still the file this run wrote, whether it is aside or has its
            // final name by now.
            if (is_run_file(system, file)) {
                system.remove(file.path);
            }
        }
        // A first run can stop before keep_what_a_retry_needs has stored DOOR.SYS, so it is stored
        // here before the set is completed. A retry's set is left with the one it has.
        if (!retry && upload_set && drop_file) {
            upload_set->store(KeptSet::door_sys, drop_file->first_lines());
        }
        if (upload_set) {
            complete_upload_set(report, *upload_set);
        }
    } catch (const SystemFailure& failure) {
        report.note("cannot take this upload's files out of the node: " +
                    std::string(failure.what()));
    }
}

}  // namespace quillbox::stages
