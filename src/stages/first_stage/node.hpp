#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "stages/first_stage/report.hpp"
#include "stages/first_stage/step.hpp"
#include "stages/kept_sets/kept_set.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// The node this upload came in on, as QuillBox will find it.
struct FoundNode {
    std::string id;
    // The host directory that stands for the board's drive.
    std::string drive;
    // \WC30\WCWORK\NODE<id> under it.
    std::string directory;
    // \WC30\WCWORK, which holds it, as found on the way to it.
    std::string work_directories;
};

// WCNODEID (for a retry, the kept set's node when it is not set), the drive, and the node
// work directory on it.
Step<FoundNode> find_node(System& system, Report& report,
                          const std::optional<KeptSet>& retried_set);

// QUILLBOX_KEPT, or QBKEPT beside the node work directories on the drive, as the stages find
// it; it may be missing.
std::string kept_sets_directory(System& system, const std::string& drive);

// QUILLBOX_KEPT, or QBKEPT beside the node's work directory; made when it is missing.
Step<std::string> make_kept_sets_directory(System& system, const FoundNode& node);

// The file beside the kept sets whose lock holds the node for one stage at a time.
std::string node_lock_path(const System& system, const std::string& kept_sets_directory,
                           const std::string& node_id);

// How long the first stage waits for another one on the node (QUILLBOX_NODE_WAIT), and how
// long the whole first stage may take from its start, QuillBox and all it starts included
// (QUILLBOX_TIME_LIMIT).
struct Timing {
    std::chrono::seconds node_wait;
    std::chrono::seconds time_limit;
    // When the time limit runs out.
    std::chrono::steady_clock::time_point deadline;
};
// How long to wait for the node when QUILLBOX_NODE_WAIT does not say.
inline constexpr std::chrono::seconds default_node_wait{300};
Step<Timing> read_timing(System& system, std::chrono::steady_clock::time_point started);

// The node held for this run alone; or, when the wait for it ran out, the records beside its
// lock and why the run stops.
struct LockedNode {
    std::unique_ptr<LockedFile> lock;
    // The record of work files a run could not remove from the node, beside the lock.
    std::string left_files_record;
    // The record of the DESC.SDI files that uploads which gave up waiting for the node copied
    // from it without the lock: another's run held it, so only the next run under the lock can
    // remove them. Its own file, since the run that holds the lock rewrites the other one.
    std::string waiting_files_record;
    // Where the lock lies, with the kept sets.
    std::string kept_sets_directory;
    // Set when another first stage held the node for all of the wait: no lock then.
    Check gave_up_waiting;
};
Step<LockedNode> lock_node(System& system, const FoundNode& node,
                           const std::string& kept_sets_directory, std::chrono::seconds wait);

// Files an earlier run could not remove are never taken for this upload's: a FILE_ID.DIZ
// always goes, and any other that is still the very file that was left, or that an upload
// which gave up waiting copied. A set a run on this node was killed while making goes too;
// when it was made for this very upload (the board ran the killed first stage again), the
// DESC.SDI it was taking is this upload's, and stays for it.
Check clear_earlier_files(System& system, const FoundNode& node, const LockedNode& locked,
                          const std::string& dos_path);

}  // namespace quillbox::stages
