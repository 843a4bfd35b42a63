/*
 * Finds the node an upload came in on, makes the kept sets' directory, holds the node by a lock
 * file there and clears what earlier runs left. Each step feeds the next: find_node() gives the
 * FoundNode from which the kept sets' directory is made, lock_node() puts its lock and its two
 * records in that directory, and clear_earlier_files() works through those records. read_timing()
 * supplies the wait that lock_node() is given. A SystemFailure caught on the way becomes a stop
 * with its reason.
 */
#include "stages/first_stage/node.hpp"

#include "board/dos_path.hpp"
#include "board/letter_case.hpp"
#include "board/node_work_directory.hpp"
#include "board/work_files.hpp"
#include "stages/first_stage/work_files.hpp"
#include "stages/kept_sets/leftovers.hpp"
#include "stages/time_limit.hpp"
#include "stages/upload_location.hpp"

namespace quillbox::stages {

namespace {

// An unset or empty variable gives the default, but a value that does not parse stops the run, so
// that a mistyped limit is not quietly replaced by another one.
Step<std::chrono::seconds> seconds_setting(System& system, const char* name,
                                           std::chrono::seconds otherwise) {
    const std::optional<std::string> setting = system.variable(name);
    if (!setting || setting->empty()) {
        return otherwise;
    }
    const std::optional<std::chrono::seconds> seconds = parse_seconds(*setting);
    if (!seconds) {
        return stop(std::string(name) + "=" + *setting + " is not a number of seconds");
    }
    return *seconds;
}

constexpr const char* kept_sets_setting = "QUILLBOX_KEPT";
constexpr std::string_view kept_sets_name = "QBKEPT";

// \WC30\WCWORK, which holds the node work directories, each name found as QuillBox finds it,
// or spelled as QuillBox spells it where it is missing.
std::string node_work_directories(System& system, const std::string& drive) {
    std::vector<std::string> names =
        board::resolve_dos_names(board::node_work_directory_prefix).names;
    names.pop_back();  // NODE, which the node id completes
    std::string directory = drive;
    for (const std::string& name : names) {
        // A name that is not found is joined as spelled and the walk goes on below it, so a path
        // comes back even when none of the directories exist.
        directory = find_dos_name(system, directory, name).value_or(system.join(directory, name));
    }
    return directory;
}

}  // namespace

Step<FoundNode> find_node(System& system, Report& report,
                          const std::optional<KeptSet>& retried_set) {
    FoundNode node;
    node.id = system.variable("WCNODEID").value_or("");
    if (node.id.empty() && retried_set) {
        node.id = retried_set->upload().node_id;
    }
    // Report has already taken WCNODEID by itself; this adds an id that came from the retried set.
    // It stands before the checks so that a stop at one of them is logged with the node.
    if (!node.id.empty()) {
        report.entry.node = node.id;
    }
    if (node.id.empty()) {
        return stop("WCNODEID is not set",
                    {"the board must give each node's first stage its node id, for example "
                     "WCNODEID=2; there is no default node"});
    }
    // The id becomes part of a directory name and of file names such as NODE2.LCK, so it is
    // checked before a path is built from it.
    if (!board::is_node_id(node.id)) {
        return stop("WCNODEID=" + node.id + " is not a node id",
                    {"a node id is letters and digits, as in NODE2"});
    }
    try {
        node.drive = system.drive_directory(std::nullopt);
    } catch (const SystemFailure& failure) {
        return stop(failure.what(),
                    {"set it to the host directory that stands for the board's drive"});
    }
    // An empty result and a SystemFailure are told apart: the first means that no fitting
    // directory is there, the second that looking for it failed, and the sysop gets a different
    // message for each.
    std::optional<NodeWorkDirectory> directory;
    try {
        directory = walk_to_node_work_directory(system, node.drive, node.id);
    } catch (const SystemFailure& failure) {
        return stop("cannot find the node work directory " + board::node_work_directory(node.id) +
                    " under " + node.drive + ": " + failure.what());
    }
    if (!directory) {
        return stop("no node work directory " + board::node_work_directory(node.id) + " under " +
                        node.drive,
                    {"each name is matched ignoring letter case; none of them may be a symbolic "
                     "link"});
    }
    node.directory = std::move(directory->directory);
    node.work_directories = std::move(directory->work_directories);
    return node;
}

// Works out the path without making the directory. It takes the drive alone, so it serves a caller
// that has no FoundNode, at the price of walking the directory names again.
std::string kept_sets_directory(System& system, const std::string& drive) {
    const std::optional<std::string> setting = system.variable(kept_sets_setting);
    if (setting && !setting->empty()) {
        return *setting;
    }
    const std::string work = node_work_directories(system, drive);
    return find_dos_name(system, work, kept_sets_name).value_or(system.join(work, kept_sets_name));
}

Step<std::string> make_kept_sets_directory(System& system, const FoundNode& node) {
    std::string directory;
    try {
        // What finding it says of it serves to make it: on a share each look is a round trip.
        EntryFacts facts;
        const std::optional<std::string> setting = system.variable(kept_sets_setting);
        if (setting && !setting->empty()) {
            directory = *setting;
            facts = system.facts(directory);
        } else if (std::optional<FoundEntry> found = DirectoryNames(system, node.work_directories)
                                                         .find_dos_entry(kept_sets_name)) {
            directory = std::move(found->path);
            facts = std::move(found->facts);
        } else {
            // Nothing was found under this name, so facts stays as it was constructed when it goes
            // to make_shared_directory().
            directory = system.join(node.work_directories, kept_sets_name);
        }
        // A false result means that something other than a directory has the name. Failures to
        // look or to make it arrive as SystemFailure, and both stops point to QUILLBOX_KEPT as the
        // way out.
        if (!make_shared_directory(system, directory, facts)) {
            return stop("the kept sets' directory " + directory + " is not a directory",
                        {"set QUILLBOX_KEPT to a directory of the board's own"});
        }
    } catch (const SystemFailure& failure) {
        return stop("cannot make the kept sets' directory: " + std::string(failure.what()),
                    {"set QUILLBOX_KEPT to a directory of the board's own"});
    }
    return directory;
}

Step<Timing> read_timing(System& system, std::chrono::steady_clock::time_point started) {
    const Step<std::chrono::seconds> wait =
        seconds_setting(system, "QUILLBOX_NODE_WAIT", default_node_wait);
    if (!wait) {
        return wait.stop_reason();
    }
    const Step<std::chrono::seconds> limit =
        seconds_setting(system, "QUILLBOX_TIME_LIMIT", default_time_limit);
    if (!limit) {
        return limit.stop_reason();
    }
    // The deadline counts from the start of the run, not from here, so waiting for the node uses
    // up the same limit. With a limit of 600 s and 200 s already spent waiting, QuillBox has 400 s
    // left.
    return Timing{*wait, *limit, started + *limit};
}

std::string node_lock_path(const System& system, const std::string& kept_sets_directory,
                           const std::string& node_id) {
    return system.join(kept_sets_directory, "NODE" + node_id + ".LCK");
}

// There are three results. A failure to lock is a stop; a wait that ran out is a LockedNode with
// no lock and gave_up_waiting set; otherwise the lock is held for as long as its owner keeps it. A
// caller must therefore look at gave_up_waiting even when the step itself succeeded.
Step<LockedNode> lock_node(System& system, const FoundNode& node,
                           const std::string& kept_sets_directory, std::chrono::seconds wait) {
    LockedNode locked;
    // The paths are filled in before the lock is tried, because a run that gives up waiting still
    // needs them to record the DESC.SDI it copied. For node 2 the records are NODE2.LFT and
    // NODE2.LFW.
    locked.kept_sets_directory = kept_sets_directory;
    locked.left_files_record = system.join(kept_sets_directory, "NODE" + node.id + ".LFT");
    locked.waiting_files_record = system.join(kept_sets_directory, "NODE" + node.id + ".LFW");
    const std::string lock_path = node_lock_path(system, kept_sets_directory, node.id);
    try {
        locked.lock = system.lock(lock_path, wait);
    } catch (const SystemFailure& failure) {
        return stop("cannot lock node " + node.id + ": " + failure.what());
    }
    if (!locked.lock) {
        locked.gave_up_waiting =
            stop("another first stage has been running on node " + node.id + " for " +
                     std::to_string(wait.count()) + " s: gave up waiting for it",
                 {"a board runs one upload a node at a time; see what holds " + lock_path,
                  "QUILLBOX_NODE_WAIT sets how many seconds to wait"});
    }
    return locked;
}

// Call it with the node's lock held, since it removes files another run on the node could be
// using. Half-made sets go first because they decide whether a DESC.SDI stays; then come the two
// records, the files placed aside and FILE_ID.DIZ. Nothing returned means that all of it
// succeeded; a stop may come after some files are already gone.
Check clear_earlier_files(System& system, const FoundNode& node, const LockedNode& locked,
                          const std::string& dos_path) {
    bool taken_again = false;
    try {
        for (const UploadRecord& killed :
             KeptSet::remove_half_made(system, locked.kept_sets_directory, node.id)) {
            // One matching set is enough, and later ones do not reset it. An empty dos_path
            // matches nothing, so two unknown paths are not taken for the same upload.
            taken_again = taken_again || (!dos_path.empty() && killed.dos_path == dos_path);
        }
    } catch (const SystemFailure& failure) {
        return stop("cannot remove a kept set a killed run on node " + node.id +
                    " left half made: " + failure.what());
    }
    try {
        for (const std::string& record : {locked.left_files_record, locked.waiting_files_record}) {
            // A node with nothing left over has no record, which is no failure.
            if (system.facts(record).kind != EntryKind::regular) {
                continue;
            }
            for (const LeftFile& left : parse_left_files(system.read(record, 1024 * 1024))) {
                // The exception holds for the record of left files alone: a DESC.SDI named in the
                // waiting record came from an upload that gave up, so it still goes if it is the
                // same file. The record itself is removed below either way.
                if (taken_again && record == locked.left_files_record &&
                    board::same_ignoring_case(left.name, board::desc_sdi)) {
                    continue;
                }
                // The name alone proves nothing, as the board may have put this upload's own
                // DESC.SDI there since. Only a file whose fingerprint still equals the recorded
                // one is removed.
                if (fingerprint(system, node.directory, left.name) == left) {
                    system.remove(system.join(node.directory, left.name));
                }
            }
            // The record goes after the files it names. If removing one of them throws, the record
            // is still there and the next run can try again.
            system.remove(record);
        }
        // One listing serves both: removing a file placed aside changes no spelling of
        // FILE_ID.DIZ.
        DirectoryNames names(system, node.directory);
        for (const std::string& path : names.starting_with(placed_aside_prefix)) {
            system.remove(path);
        }
        // A host that tells letter case apart can hold FILE_ID.DIZ and file_id.diz side by side,
        // and either could be taken for this upload's.
        for (const std::string& path : names.all_spellings(board::file_id_diz)) {
            // A directory of that name is not removed with its contents; the run stops and leaves
            // it to the sysop.
            if (system.facts(path).kind == EntryKind::directory) {
                return stop("cannot delete the FILE_ID.DIZ left in " + node.directory +
                            " from an earlier run: " + path + " is a directory");
            }
            system.remove(path);
        }
    } catch (const SystemFailure& failure) {
        return stop("cannot delete the work files left in " + node.directory +
                    " from an earlier run: " + failure.what());
    }
    return std::nullopt;
}

}  // namespace quillbox::stages
