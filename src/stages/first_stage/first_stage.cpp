#include "stages/first_stage/first_stage.hpp"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

#include "stages/first_stage/arguments.hpp"
#include "stages/first_stage/board_desc_sdi.hpp"
#include "stages/first_stage/board_files.hpp"
#include "stages/first_stage/busy_node.hpp"
#include "stages/first_stage/file_id.hpp"
#include "stages/first_stage/file_id_settings.hpp"
#include "stages/first_stage/forecast.hpp"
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

// What the run knows before it holds the node: the arguments when they could be taken, and the
// first stop a check that needs no node found. Such a stop waits for the node, so that the
// board's DESC.SDI is taken out of it first.
struct BeforeTheNode {
    std::optional<TakenArguments> taken;
    Check stop;
};

// The upload's own kept set records its DOS path even when the arguments were refused, so that
// the sysop can see whose DESC.SDI it holds.
UploadRecord upload_record(const std::vector<std::string>& arguments, const BeforeTheNode& before,
                           const FoundNode& node) {
    std::string dos_path;
    if (before.taken) {
        dos_path = before.taken->dos_path;
    } else if (!arguments.empty()) {
        dos_path = arguments[0];
    }
    return UploadRecord{std::move(dos_path), node.id,
                        std::string(log_word(FileIdOutcome::not_looked_for))};
}

// The set says, for the sysop who looks through the sets, whose upload it keeps and why.
void record_ending(Report& report, std::optional<KeptSet>& upload_set, std::string_view reason) {
    if (!upload_set) {
        return;
    }
    try {
        upload_set->record_ending(report.entry.caller, reason);
    } catch (const SystemFailure& failure) {
        report.note("cannot record in the kept set why it was kept: " +
                    std::string(failure.what()));
    }
}

// A refused upload's set goes where nothing retries it by mistake, and the log line names it
// there.
void keep_apart(System& system, Report& report, const std::string& kept_sets_directory,
                KeptSet& upload_set, const std::string& reason) {
    try {
        upload_set.refuse(KeptSet::refused_sets(system, kept_sets_directory), reason);
    } catch (const SystemFailure& failure) {
        report.note("cannot keep the refused upload's set apart: " + std::string(failure.what()));
    }
    report.entry.kept_set = upload_set.directory();
}

// From the moment the node is locked the upload's files belong to this run: the board's
// DESC.SDI goes into the upload's own kept set before anything can stop it, and whatever stops
// it then, what it placed in the node is taken out again, so that nothing of this upload is
// left for the next one.
int run_on_locked_node(System& system, Report& report, const std::vector<std::string>& arguments,
                       BeforeTheNode& before, const FoundNode& node,
                       const std::string& kept_sets_directory, const LockedNode& locked,
                       const Step<Timing>& timing, const Step<FileIdSettings>& file_id_settings) {
    const bool retry = asks_for_retry(arguments);
    const KeptSetToMake to_make{kept_sets_directory, upload_record(arguments, before, node)};
    std::optional<KeptSet> upload_set =
        before.taken ? before.taken->retried_set : std::optional<KeptSet>();
    NodeChanges changes;
    changes.left_files_record = locked.left_files_record;
    std::optional<DropFile> drop_file;
    Check taking;
    const auto stopped = [&](const StopReason& stop) {
        if (!drop_file && (!retry || upload_set)) {
            name_the_caller(system, report, node.directory,
                            retry ? upload_set : std::optional<KeptSet>());
        }
        report.tell(stop);
        // A stop a retry can mend keeps the upload even when the board wrote no DESC.SDI, so that
        // the retry lists it for the caller it came from; not one whose DESC.SDI stays in the
        // node, which would stop the retry.
        if (stop.outcome == Outcome::kept && !retry && !upload_set && drop_file && !taking) {
            try {
                upload_set = make_upload_set(system, to_make);
            } catch (const SystemFailure& failure) {
                report.note("cannot keep what a retry needs: " + std::string(failure.what()));
            }
        }
        take_out_after_stop(system, report, changes, retry, upload_set, drop_file);
        record_ending(report, upload_set, stop.reason);
        if (stop.outcome == Outcome::refused && upload_set) {
            keep_apart(system, report, kept_sets_directory, *upload_set, stop.reason);
        }
        return report.finish_stopped(stop);
    };

    const Check earlier = clear_earlier_files(
        system, node, locked, before.taken && !retry ? before.taken->dos_path : std::string());
    TakenFromNode taken_from_node;
    if (!retry) {
        taking =
            take_board_desc_sdi(system, report, node.directory, locked.left_files_record,
                                locked.waiting_files_record, upload_set, to_make, taken_from_node);
    }
    // Read before anything can stop the run, so that the upload's set keeps the caller it came
    // from, and a retry never lists it for whoever the node serves by then.
    const Step<DropFileRead> door_sys =
        taken_from_node.drop_file
            ? std::move(*taken_from_node.drop_file)
            : read_drop_file(system, report, node.directory,
                             before.taken ? before.taken->retried_set : std::optional<KeptSet>());
    if (door_sys) {
        drop_file = door_sys->drop_file;
    }
    // The first stop in the order the checks come is the one the run ends on.
    if (taking && (before.stop || earlier)) {
        report.note(taking->reason);
    }
    for (const Check& stop : {before.stop, earlier, taking}) {
        if (stop) {
            return stopped(*stop);
        }
    }
    if (!door_sys) {
        return stopped(door_sys.stop_reason());
    }
    const TakenArguments& taken = *before.taken;
    const Step<std::optional<std::string>> desc_sdi =
        read_desc_sdi(system, node.directory, retry, upload_set, taken_from_node.desc_sdi);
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
    const Step<std::int16_t> area =
        find_upload_area(system, node.directory, taken.dos_path, *master_list);
    if (!area) {
        return stopped(area.stop_reason());
    }

    if (const Check stop = keep_what_a_retry_needs(system, report, upload_set, to_make, *desc_sdi,
                                                   door_sys->drop_file)) {
        return stopped(*stop);
    }
    KeptSet& set = *upload_set;
    const Step<bool> as_is = read_file_id_as_is(system);
    if (!as_is) {
        return stopped(as_is.stop_reason());
    }
    const std::optional<std::string> desc_sdi_copy =
        *desc_sdi ? std::optional<std::string>(desc_sdi_for_node(**desc_sdi)) : std::nullopt;
    const Step<std::optional<std::string>> file_id =
        take_file_id(system, report, set, *host_path, {*as_is, desc_sdi_copy},
                     {*file_id_settings, timing->deadline});
    if (!file_id) {
        return stopped(file_id.stop_reason());
    }
    if (const Check stop =
            judge_second_stage_start(system, node.id, *area, door_sys->drop_file,
                                     {desc_sdi_copy, *file_id, report.entry.file_id})) {
        return stopped(*stop);
    }
    const WorkFiles files{*master_list, desc_sdi_copy, *file_id, door_sys->copy_for_node};
    if (const Check stop = put_work_files_in_place(system, node.directory, changes, files)) {
        return stopped(*stop);
    }
    const QuillBoxStart start{*quillbox, taken.dos_path,    node.drive,         node.id,
                              *comspec,  set.report_path(), timing->time_limit, timing->deadline};
    const Step<std::optional<int>> status = run_quillbox(system, report, start);
    if (!status) {
        return stopped(status.stop_reason());
    }

    put_drop_file_back(system, report, changes);
    const std::vector<std::string> left_in_node =
        clear_node(system, report, node.directory, locked.left_files_record, changes);
    Ending ending = outcome_of(report, start, *status, set);
    if (!ending.remove_set) {
        record_ending(report, upload_set, ending.meaning);
    }
    if (ending.outcome == Outcome::refused) {
        keep_apart(system, report, kept_sets_directory, set, ending.meaning);
    }
    const int exit_code =
        report.finish(ending.exit_code, std::move(ending.meaning), left_in_node, ending.outcome);
    if (ending.remove_set) {
        remove_listed_set(report, set);
    }
    return exit_code;
}

}  // namespace

// Each step takes what the ones before it found and says whether the run goes on; until the
// node is locked, a stop leaves the node as it is.
int run_first_stage(System& system, const std::vector<std::string>& arguments) {
    const auto started = std::chrono::steady_clock::now();
    if (any_asks_for_help(arguments)) {
        system.print(first_stage_usage(system.conventions().board_system));
        return 0;
    }
    Step<std::optional<OpenLog>> log = open_log(system);
    Report report(system, log ? std::move(*log) : std::nullopt);
    BeforeTheNode before;
    if (!log) {
        before.stop = log.stop_reason();
    } else if (Step<TakenArguments> taken = take_arguments(system, report, arguments)) {
        before.taken = std::move(*taken);
    } else {
        before.stop = taken.stop_reason();
    }
    const std::optional<KeptSet> no_set;
    const Step<FoundNode> node =
        find_node(system, report, before.taken ? before.taken->retried_set : no_set);
    if (!node) {
        return report.stopped(before.stop.value_or(node.stop_reason()));
    }
    const Step<std::string> kept_sets_directory = make_kept_sets_directory(system, *node);
    if (!kept_sets_directory) {
        return report.stopped(before.stop.value_or(kept_sets_directory.stop_reason()));
    }
    const Step<Timing> timing = read_timing(system, started);
    if (!timing && !before.stop) {
        before.stop = timing.stop_reason();
    }
    const Step<FileIdSettings> file_id_settings = read_file_id_settings(system);
    if (!file_id_settings && !before.stop) {
        before.stop = file_id_settings.stop_reason();
    }
    const Step<LockedNode> locked = lock_node(system, *node, *kept_sets_directory,
                                              timing ? timing->node_wait : default_node_wait);
    if (!locked) {
        return report.stopped(before.stop.value_or(locked.stop_reason()));
    }
    if (locked->gave_up_waiting) {
        if (!asks_for_retry(arguments)) {
            keep_from_busy_node(system, report, node->directory, *locked,
                                {*kept_sets_directory, upload_record(arguments, before, *node)});
        }
        return report.stopped(before.stop.value_or(*locked->gave_up_waiting));
    }
    return run_on_locked_node(system, report, arguments, before, *node, *kept_sets_directory,
                              *locked, timing, file_id_settings);
}

}  // namespace quillbox::stages
