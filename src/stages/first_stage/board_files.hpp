#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "board/file_area_record.hpp"
#include "stages/door_sys.hpp"
#include "stages/first_stage/report.hpp"
#include "stages/first_stage/step.hpp"
#include "stages/kept_sets/kept_set.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// A drop file is a few hundred bytes; this is only a bound on what a broken board could write.
inline constexpr std::size_t largest_drop_file = 16 * 1024 * 1024;
inline constexpr std::size_t largest_desc_sdi = 1024 * 1024;
inline constexpr std::size_t largest_file_area_list =
    board::most_file_areas * board::file_area_record_size;

// The drop file as QuillBox will read it.
struct DropFileRead {
    DropFile drop_file;
    // What to put into the node as its DOOR.SYS for the run: a retry's kept one, or a CR LF
    // copy of the board's own (QUILLBOX_DOOR_SYS); nothing when the node's own serves.
    std::optional<std::string> copy_for_node;
};
Step<DropFileRead> read_drop_file(System& system, Report& report, const std::string& node_directory,
                                  const std::optional<KeptSet>& retried_set);

// For a stop before the drop file was read: the caller name as read_drop_file would take it,
// into the log entry alone, so that the log names whose upload stopped.
void name_the_caller(System& system, Report& report, const std::string& node_directory,
                     const std::optional<KeptSet>& retried_set);

// The upload's DESC.SDI as the board wrote it, from the upload's kept set; nothing when there
// is none. A DESC.SDI still in the node stops the run: for a retry it is another upload's, and
// otherwise it is one that could not be taken.
// The one taken from the node into the set this run is the set's, and is not read back.
Step<std::optional<std::string>> read_desc_sdi(System& system, const std::string& node_directory,
                                               bool retry, const std::optional<KeptSet>& upload_set,
                                               const std::optional<std::string>& taken);

// The master FILEAREA.DAT that QUILLBOX_FILEAREA names, whole records of it; nothing when it
// is not set and the node's own serves.
Step<std::optional<std::string>> read_master_file_area_list(System& system,
                                                            const std::string& node_directory);

}  // namespace quillbox::stages
