#include "stages/first_stage/first_stage.hpp"

#include <optional>
#include <utility>

#include "stages/first_stage/arguments.hpp"
#include "stages/first_stage/board_files.hpp"
#include "stages/first_stage/file_id.hpp"
#include "stages/first_stage/node.hpp"
#include "stages/first_stage/programs.hpp"
#include "stages/first_stage/report.hpp"
#include "stages/first_stage/run.hpp"
#include "stages/first_stage/upload.hpp"
#include "stages/first_stage/work_files.hpp"
#include "stages/usage.hpp"

namespace quillbox::stages {

namespace {

bool any_asks_for_help(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (asks_for_help(argument)) {
            return true;
        }
    }
    return false;
}

// From the moment the node is locked the upload's files belong to this run: whatever stops it,
// what it placed in the node is taken out again and the board's DESC.SDI goes into the
// upload's own kept set, so that nothing of this upload is left for the next one.
int run_on_locked_node(System& system, Report& report, const TakenArguments& taken,
                       const FoundNode& node, const std::string& kept_sets_directory,
                       const LockedNode& locked, const Timing& timing) {
    const bool retry = taken.retried_set.has_value();
    const KeptSetToMake to_make{kept_sets_directory,
                                UploadRecord{taken.dos_path, node.id,
                                             std::string(log_word(FileIdOutcome::not_looked_for))}};
    std::optional<KeptSet> upload_set = taken.retried_set;
    NodeChanges changes;
    std::optional<DropFile> drop_file;
    const auto stopped = [&](const StopReason& stop) {
        report.tell(stop);
        take_out_after_stop(system, report, node.directory, changes, retry, upload_set, to_make,
                            drop_file);
        return report.finish_stopped(stop);
    };

    if (const Check stop = clear_earlier_files(system, node, locked)) {
        return stopped(*stop);
    }
    const Step<DropFileRead> door_sys =
        read_drop_file(system, report, node.directory, taken.retried_set);
    if (!door_sys) {
        return stopped(door_sys.stop_reason());
    }
    drop_file = door_sys->drop_file;
    const Step<std::optional<std::string>> desc_sdi =
        read_desc_sdi(system, node.directory, taken.retried_set);
    if (!desc_sdi) {
        return stopped(desc_sdi.stop_reason());
    }
    const Step<std::string> comspec = check_interpreter(system);
    if (!comspec) {
        return stopped(comspec.stop_reason());
    }
    const Step<std::string> quillbox = find_quillbox(system);
    if (!quillbox) {
        return stopped(quillbox.stop_reason());
    }
    const Step<std::string> host_path =
        find_upload(system, report, taken.dos_path, taken.given_host_path);
    if (!host_path) {
        return stopped(host_path.stop_reason());
    }
    const Step<std::optional<std::string>> master_list =
        read_master_file_area_list(system, node.directory);
    if (!master_list) {
        return stopped(master_list.stop_reason());
    }

    if (const Check stop = keep_what_a_retry_needs(system, report, upload_set, to_make, *desc_sdi,
                                                   door_sys->drop_file)) {
        return stopped(*stop);
    }
    KeptSet& set = *upload_set;
    const WorkFiles files{*master_list, *desc_sdi, door_sys->copy_for_node, *host_path};
    if (const Check stop =
            put_work_files_in_place(system, report, node.directory, changes, set, files)) {
        return stopped(*stop);
    }
    if (const Check stop = record_work_files(system, node.directory, locked.left_files_record)) {
        return stopped(*stop);
    }
    const QuillBoxStart start{*quillbox, taken.dos_path,    node.drive,       node.id,
                              *comspec,  set.report_path(), timing.time_limit};
    const Step<std::optional<int>> status = run_quillbox(system, start);
    if (!status) {
        return stopped(status.stop_reason());
    }

    put_drop_file_back(system, report, changes);
    const std::vector<std::string> left_in_node =
        clear_node(system, report, node.directory, locked.left_files_record);
    Ending ending = outcome_of(system, report, start, *status, set);
    return report.finish(ending.exit_code, std::move(ending.meaning), left_in_node);
}

}  // namespace

// Each step takes what the ones before it found and says whether the run goes on; until the
// node is locked, a stop has nothing of this upload to take out of it.
int run_first_stage(System& system, const std::vector<std::string>& arguments) {
    if (any_asks_for_help(arguments)) {
        system.print(first_stage_usage(system.conventions().board_system));
        return 0;
    }
    const Step<std::optional<std::string>> log = open_log(system);
    Report report(system, log ? *log : std::nullopt);
    if (!log) {
        return report.stopped(log.stop_reason());
    }
    const Step<TakenArguments> taken = take_arguments(system, report, arguments);
    if (!taken) {
        return report.stopped(taken.stop_reason());
    }
    const Step<FoundNode> node = find_node(system, report, taken->retried_set);
    if (!node) {
        return report.stopped(node.stop_reason());
    }
    const Step<std::string> kept_sets_directory = make_kept_sets_directory(system, node->drive);
    if (!kept_sets_directory) {
        return report.stopped(kept_sets_directory.stop_reason());
    }
    const Step<Timing> timing = read_timing(system);
    if (!timing) {
        return report.stopped(timing.stop_reason());
    }
    const Step<LockedNode> locked =
        lock_node(system, *node, *kept_sets_directory, timing->node_wait);
    if (!locked) {
        return report.stopped(locked.stop_reason());
    }
    return run_on_locked_node(system, report, *taken, *node, *kept_sets_directory, *locked,
                              *timing);
}

}  // namespace quillbox::stages
