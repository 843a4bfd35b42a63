/*
 * Turns the first stage's command line into the upload path the run works with, either given
 * directly or taken from the kept set a retry names. Both ways end in the same path check, so a
 * path stored in a kept set is judged again before it is used. The log entry is filled in along
 * the way, so that a stop after the path is known still names the upload.
 */
#include "stages/first_stage/arguments.hpp"

#include <string_view>

#include "board/upload_path.hpp"
#include "stages/first_stage/first_stage.hpp"
#include "stages/usage.hpp"

namespace quillbox::stages {

namespace {

// QuillBox upper-cases the path, takes its last 12 characters for the file name and the rest
// for the directory, so a host path, a long name or an option never matches an area and costs
// the node its work files.
Check check_upload_path(std::string_view upload, std::string_view help_option) {
    const std::string shown(upload);
    // Caught before the path is judged, so that a mistyped option such as --retyr is reported as
    // an option and not as a faulty path.
    if (upload.starts_with('-')) {
        return stop_for_good("unknown option " + shown + " (see " + std::string(help_option) + ")");
    }
    switch (board::judge_upload_path(upload)) {
        case board::UploadPathFault::none:
            return std::nullopt;
        case board::UploadPathFault::slash:
            return stop_for_good("the upload path " + shown + " holds a slash",
                                 {"give the upload's DOS path, with backslashes and quoted: "
                                  "'C:\\FILES\\UPLOADS\\NEWGAME.ZIP'"});
        case board::UploadPathFault::no_directory:
            return stop_for_good(
                "the upload path " + shown + " has no directory",
                {"give the upload's full DOS path: 'C:\\FILES\\UPLOADS\\NEWGAME.ZIP'"});
        case board::UploadPathFault::control_character:
            // The path is left out of this message: repeating it would put the control character
            // into the text.
            return stop_for_good("the upload path holds a control character");
        case board::UploadPathFault::not_8_3_name:
            return stop_for_good(
                "the upload's file name " + std::string(board::upload_file_name(upload)) +
                    " is not a DOS 8.3 name",
                {"QuillBox keeps the last 12 characters of the path as the name; have the "
                 "board give 8.3 names"});
        case board::UploadPathFault::climbs:
            return stop_for_good("the upload path " + shown + " climbs with ..");
    }
    // Each case above returns, so only a value that none of them names gets here, and it passes.
    return std::nullopt;
}

}  // namespace

bool asks_for_retry(const std::vector<std::string>& arguments) {
    return !arguments.empty() && is_option(arguments[0], "--retry", "/RETRY");
}

Step<TakenArguments> take_arguments(System& system, Report& report,
                                    const std::vector<std::string>& arguments) {
    TakenArguments taken;
    if (asks_for_retry(arguments)) {
        if (arguments.size() != 2) {
            system.print_error(first_stage_usage(system.conventions().board_system));
            // The list holds at least the option itself, so the subtraction cannot wrap: the
            // option alone gives 0, the option and two words give 2.
            return stop("expected " + std::string(system.conventions().retry_option) +
                        " KEPT, got " + std::to_string(arguments.size() - 1) +
                        " arguments after it");
        }
        try {
            taken.retried_set = KeptSet::find(system, arguments[1]);
            if (!taken.retried_set) {
                return stop("there is no kept set " + arguments[1],
                            {"it was listed already, or the path is not one the log line's kept= "
                             "field gave"});
            }
            if (taken.retried_set->listed()) {
                return stop("the kept set " + arguments[1] + " was listed already");
            }
            // A refused set stops for good, while a missing, listed or unreadable one stops
            // plainly. The entry is filled here because this return comes before the lines that
            // fill it for a retry that goes on.
            if (const std::optional<std::string> refusal = taken.retried_set->refusal()) {
                report.entry.kept_set = taken.retried_set->directory();
                report.entry.upload = taken.retried_set->upload().dos_path;
                return stop_for_good("the upload of the kept set " + arguments[1] +
                                     " was refused, and no retry can list it: " + *refusal);
            }
        } catch (const SystemFailure& failure) {
            return stop("cannot read the kept set " + arguments[1] + ": " + failure.what());
        }
        report.entry.kept_set = taken.retried_set->directory();
        // given_host_path stays empty for a retry, as no argument gives one.
        taken.dos_path = taken.retried_set->upload().dos_path;
    } else {
        if (arguments.empty() || arguments.size() > 2) {
            system.print_error(first_stage_usage(system.conventions().board_system));
            return stop_for_good("expected DOS-PATH [HOST-PATH-OF-UPLOAD], got " +
                                 std::to_string(arguments.size()) + " arguments");
        }
        taken.dos_path = arguments[0];
        if (arguments.size() == 2) {
            taken.given_host_path = arguments[1];
        }
    }
    // Set before the check, so that a refused path is still in the log entry.
    report.entry.upload = taken.dos_path;
    if (Check refused = check_upload_path(
            taken.dos_path, entry_names(system.conventions().board_system).help_option)) {
        return std::move(*refused);
    }
    return taken;
}

}  // namespace quillbox::stages
