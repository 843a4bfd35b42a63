#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stages/door_sys.hpp"
#include "stages/first_stage/file_id_settings.hpp"
#include "stages/first_stage/report.hpp"
#include "stages/first_stage/step.hpp"
#include "stages/kept_sets/kept_set.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// What starts the name a work file is written under in the node before it takes its own; one
// a killed run left there goes with the next run on the node.
inline constexpr std::string_view placed_aside_prefix = ".QBPLACE-";

// A file of this run in the node, known by its identity and time rather than its name: the
// board may write a file of the same name there while the run goes on (the next caller's
// DESC.SDI), and a new file may get the number of one deleted before it.
struct RunFile {
    std::string path;
    std::string identity;
    std::int64_t modified = 0;
};

// The node's DOOR.SYS as it was before this run put its own copy in its place.
struct DoorSysBefore {
    RunFile copy;
    // Nothing when there was none.
    std::optional<std::string> bytes;
};

// What this run changed in the locked node, for a stop to take out again and for the end of
// the run to put back.
struct NodeChanges {
    // Where the files placed are recorded before they take their names.
    std::string left_files_record;
    std::vector<RunFile> placed;
    // The work files in the node as QuillBox was started, placed or the board's own.
    std::vector<RunFile> before_run;
    std::optional<DoorSysBefore> door_sys_before;
};

// Where the upload's own kept set is made when it has none yet, and what it records.
struct KeptSetToMake {
    std::string kept_sets_directory;
    UploadRecord upload;
};

// The upload's own kept set, made under its half-made name.
KeptSet make_upload_set(System& system, const KeptSetToMake& to_make);
// The set holds what it can hold of the upload: it takes its own name, and the log line names
// it from now on.
void complete_upload_set(Report& report, KeptSet& upload_set);

// Keeps what a retry needs before anything is placed in the node: the upload's own kept set is
// made when it has none (a retry's is the set it lists again), with the upload's DESC.SDI, and
// the first lines of DOOR.SYS go into it.
Check keep_what_a_retry_needs(System& system, Report& report, std::optional<KeptSet>& upload_set,
                              const KeptSetToMake& to_make,
                              const std::optional<std::string>& desc_sdi,
                              const DropFile& drop_file);

// How QuillBox gets FILE_ID.DIZ: tidied for the listing, beside the DESC.SDI the node will hold,
// unless the sysop asks for the bytes as they are (QUILLBOX_DIZ_AS_IS=1).
struct FileIdPlacing {
    bool as_is = false;
    const std::optional<std::string>& desc_sdi;
};
Step<bool> read_file_id_as_is(System& system);

// The upload's FILE_ID.DIZ for the node, taken from the upload into its kept set (a retry's
// set holds it already once the upload was looked at) and tidied as placing asks; nothing when
// there is none to take, and the log line says why.
// How the upload is looked into for its FILE_ID.DIZ: the extractors and the decompression
// limit, and when the first stage's time runs out. Looking may take half of what is left when it
// starts, so that QuillBox always gets time of its own.
struct FileIdLooking {
    const FileIdSettings& settings;
    std::chrono::steady_clock::time_point deadline;
};

Step<std::optional<std::string>> take_file_id(System& system, Report& report, KeptSet& upload_set,
                                              const std::string& host_path,
                                              const FileIdPlacing& placing,
                                              const FileIdLooking& looking);

// The node gets this run's copy of DESC.SDI in place of the board's, with CR LF line ends when
// it has Unix ones, as QuillBox reads lines.
std::string desc_sdi_for_node(const std::string& board_desc_sdi);

// The files QuillBox reads, for this run's node.
struct WorkFiles {
    // A fresh copy of the master FILEAREA.DAT, when QUILLBOX_FILEAREA names one.
    const std::optional<std::string>& master_file_area_list;
    // The node's copy of the upload's DESC.SDI.
    const std::optional<std::string>& desc_sdi;
    // The upload's FILE_ID.DIZ.
    const std::optional<std::string>& file_id_diz;
    // The drop file to put in place of the node's DOOR.SYS for the run.
    const std::optional<std::string>& drop_file_copy;
};
// Recorded before any takes its name, with the work files the node holds besides, so that a
// run the share or the system fails in the middle of still leaves the next run on the node
// knowing these files for this upload's, and so that the end of the run knows which are its
// own.
Check put_work_files_in_place(System& system, const std::string& node_directory,
                              NodeChanges& changes, const WorkFiles& files);

void put_drop_file_back(System& system, Report& report, NodeChanges& changes);

// What QuillBox could not delete goes now; what cannot go either is recorded, so that the next
// run on this node knows it for a file left from this one. A work file that is none of this
// run's (the board wrote it while QuillBox ran) is the next upload's and stays. The names of
// those left, each written during the run said so.
std::vector<std::string> clear_node(System& system, Report& report,
                                    const std::string& node_directory,
                                    const std::string& left_files_record,
                                    const NodeChanges& changes);

// Nothing of this upload stays in the node for the next one after a stop: what this run put
// there goes. The upload's kept set, which holds its DESC.SDI already, gets the first lines of
// DOOR.SYS once they were read, for a retry.
void take_out_after_stop(System& system, Report& report, NodeChanges& changes, bool retry,
                         std::optional<KeptSet>& upload_set,
                         const std::optional<DropFile>& drop_file);

}  // namespace quillbox::stages
