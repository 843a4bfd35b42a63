/*
 * Saves an upload's files when the node stayed locked by another run, going from the node's
 * DESC.SDI and drop file to a completed kept set. A SystemFailure on the way ends only the saving
 * and becomes a note in the report, not a stop.
 */
#include "stages/first_stage/busy_node.hpp"

#include <optional>

#include "stages/first_stage/board_desc_sdi.hpp"
#include "stages/first_stage/board_files.hpp"
#include "stages/kept_sets/leftovers.hpp"

namespace quillbox::stages {

void keep_from_busy_node(System& system, Report& report, const std::string& node_directory,
                         const LockedNode& waited, const KeptSetToMake& to_make) {
    try {
        const std::optional<BoardDescSdi> desc_sdi = find_board_desc_sdi(
            system, node_directory, waited.left_files_record, waited.waiting_files_record);
        if (desc_sdi && desc_sdi->fingerprint) {
            add_left_file(system, waited.waiting_files_record, *desc_sdi->fingerprint);
        }
        const Step<DropFileRead> drop_file =
            read_drop_file(system, report, node_directory, std::nullopt);
        KeptSet set = make_upload_set(system, to_make);
        if (desc_sdi) {
            set.store(KeptSet::desc_sdi, desc_sdi->bytes);
        }
        if (drop_file) {
            set.store(KeptSet::door_sys, drop_file->drop_file.first_lines());
        } else {
            // An unusable drop file does not end the saving: the set is completed without a
            // DOOR.SYS, and read_drop_file stops its retry until one is put there.
            report.note(drop_file.stop_reason().reason);
        }
        complete_upload_set(report, set);
    } catch (const SystemFailure& failure) {
        report.note("cannot keep this upload's files while the node is busy: " +
                    std::string(failure.what()));
    }
}

}  // namespace quillbox::stages
