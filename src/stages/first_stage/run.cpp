/*
 * Starts QuillBox under the time left to the run and works out from its exit status and the second
 * stage's report how the upload ended. run_quillbox() comes first; the status it gives goes to
 * outcome_of(), which reads the report from the upload's kept set and marks that set once the
 * upload is listed. remove_listed_set() then deletes a set that is no longer needed. All three
 * leave their findings in the Report.
 */
#include "stages/first_stage/run.hpp"

#include <algorithm>

#include "board/second_stage_report.hpp"
#include "stages/first_stage/first_stage.hpp"
#include "stages/first_stage/quillbox_console.hpp"

namespace quillbox::stages {

Step<std::optional<int>> run_quillbox(System& system, Report& report, const QuillBoxStart& start) {
    std::string console;
    // run_within() writes the console copy through the pointer, so console must outlive the call.
    ProgramStart program{
        start.quillbox, {start.dos_path}, system.drive_variables(start.drive), &console};
    program.variables.emplace_back("WCNODEID", start.node_id);
    program.variables.emplace_back("COMSPEC", start.comspec);
    program.variables.emplace_back(board::second_stage_status_variable, start.report_path);
    // Rounded up, so that 1.2 s left counts as 2 s and a last fraction of a second does not become
    // zero. Past the deadline the value is negative, which the max() below turns into 0.
    const auto left =
        std::chrono::ceil<std::chrono::seconds>(start.deadline - std::chrono::steady_clock::now());
    try {
        const std::optional<int> status =
            system.run_within(program, std::max(left, std::chrono::seconds(0)));
        // Reached when the time ran out as well, so the log still shows what QuillBox last wrote.
        // After a SystemFailure the field keeps its placeholder.
        report.entry.quillbox = console_for_log(console);
        return status;
    } catch (const SystemFailure& failure) {
        return stop(failure.what());
    }
}

Ending outcome_of(Report& report, const QuillBoxStart& start, std::optional<int> quillbox_status,
                  KeptSet& upload_set) {
    // No status means that the time limit ended the run, so there is no exit code to judge.
    if (!quillbox_status) {
        return {not_listed_after_run,
                "not listed: QuillBox and what it started were stopped after " +
                    std::to_string(start.time_limit.count()) + " s (QUILLBOX_TIME_LIMIT)"};
    }
    const std::string unforeseen =
        "not listed: QuillBox ended other than the first stage foresaw, a fault of the stages "
        "program to report: ";
    // Status 0 says only that QuillBox itself came through; whether the upload is listed depends
    // on the second stage's report below. The other statuses are passed on as the exit code.
    switch (*quillbox_status) {
        case 0:
            break;
        case 1:
            return {1, unforeseen + "no FILE_ID.DIZ and no DESC.SDI in the node"};
        case 2:
            return {2, unforeseen + "a setup problem"};
        case 255:
            return {255, unforeseen +
                             "a failure (in its message, the number after 'line' is its stage)"};
        default:
            return {*quillbox_status, unforeseen + "exit code " + std::to_string(*quillbox_status)};
    }
    std::optional<board::SecondStageReport> second_stage;
    try {
        if (const std::optional<std::string> bytes = upload_set.report()) {
            second_stage = board::parse_report(*bytes);
        }
    } catch (const SystemFailure& failure) {
        report.note(failure.what());
    }
    // An absent report and one that could not be read end alike: without word from the second
    // stage the upload counts as not listed.
    if (!second_stage) {
        report.note("QuillBox ran COMSPEC=" + start.comspec +
                    ", but no second stage reported back");
        report.note(
            "  the second stage must report through the stages program, or COMSPEC write its exit "
            "status to $" +
            std::string(board::second_stage_status_variable));
        return {not_listed_after_run, "not listed: the second stage did not report back"};
    }
    // Taken before the status is judged, so that a failed second stage is also logged with its
    // area.
    if (second_stage->area != "-") {
        report.entry.area = second_stage->area;
    }
    if (second_stage->status != 0) {
        return {not_listed_after_run, "not listed: the second stage failed with exit code " +
                                          std::to_string(second_stage->status)};
    }
    if (second_stage->already_listed) {
        report.note(
            "the file list holds an upload of this file name already; to list this one "
            "too, it needs a name the list does not hold");
        return {upload_refused,
                "refused: already listed, the file list holds this file name already", false,
                Outcome::refused};
    }
    try {
        // Marking comes before the entry is cleared: if it throws, the log line still names the
        // set. Once it is cleared to "-", finish() adds no retry command for an upload that is
        // already listed.
        upload_set.mark_listed();
        report.entry.kept_set = "-";
    } catch (const SystemFailure& failure) {
        report.note("cannot remove the kept set of a listed upload: " +
                    std::string(failure.what()));
        return {0, "listed: the second stage took the upload"};
    }
    return {0, "listed: the second stage took the upload", true};
}

// A failure here is no more than a note, as the upload is listed and its ending already settled.
void remove_listed_set(Report& report, KeptSet& upload_set) {
    try {
        upload_set.remove();
    } catch (const SystemFailure& failure) {
        report.note("cannot remove the kept set of a listed upload: " +
                    std::string(failure.what()));
    }
}

}  // namespace quillbox::stages
