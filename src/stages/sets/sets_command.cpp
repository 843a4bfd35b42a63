/*
 * Lists or removes kept sets at the sysop's request. The arguments become a Request, one survey
 * supplies the sets and the time, and a selection picks pointers into that survey. The selected
 * sets are then either printed, one line each, or handed to remove_set one after another. Because
 * the selection only points into the survey, the survey has to stay alive and unchanged until the
 * loop over it ends.
 */
#include "stages/sets/sets_command.hpp"

#include <cstdint>
#include <optional>

#include "stages/first_stage/log_line.hpp"
#include "stages/first_stage/node.hpp"
#include "stages/sets/age.hpp"
#include "stages/sets/set_removal.hpp"
#include "stages/sets/set_survey.hpp"
#include "stages/usage.hpp"

namespace quillbox::stages {

namespace {

// Also the result of a listing that finds nothing, and of a removal by age that no set is old
// enough for.
constexpr int done = 0;
// The survey failed, the named set was not found exactly once, or at least one removal was
// refused.
constexpr int not_done = 1;
constexpr int wrong_arguments = 2;

// What the sysop asked for.
struct Request {
    enum class Action { list, remove_one, remove_older } action = Action::list;
    // Empty for the plain listing, which then shows every set; present for remove_older, since
    // take_request gives up on an age it cannot parse.
    std::optional<std::int64_t> older_than;
    std::string set;
};

// Nothing for arguments that are no request; `complaint` then says what is wrong with them
// when more than the usage can tell.
std::optional<Request> take_request(const std::vector<std::string>& arguments,
                                    std::string& complaint) {
    const EntryNames& posix = posix_entry_names;
    const EntryNames& dos = windows_entry_names;
    Request request;
    if (arguments.empty()) {
        return request;
    }
    if (arguments.size() != 2) {
        return std::nullopt;
    }
    const std::string& option = arguments[0];
    if (is_option(option, posix.remove_option, dos.remove_option)) {
        request.action = Request::Action::remove_one;
        request.set = arguments[1];
        return request;
    }
    if (is_option(option, posix.remove_older_than_option, dos.remove_older_than_option)) {
        // Only the action is set here; the age is parsed below, in common with the listing by age,
        // which leaves the action at list.
        request.action = Request::Action::remove_older;
    } else if (!is_option(option, posix.older_than_option, dos.older_than_option)) {
        return std::nullopt;
    }
    request.older_than = parse_age(arguments[1]);
    if (!request.older_than) {
        complaint = arguments[1] + " is no age: a number and d, h or m, as in 30d";
        return std::nullopt;
    }
    return request;
}

// The order of the tests matters: a set whose reading failed late can have listed set as well, and
// is still "damaged"; a listed set in the refused directory shows as "listed".
std::string state_of(const FoundSet& set) {
    if (!set.upload) {
        return "damaged";
    }
    if (set.listed) {
        return "listed";
    }
    return set.refused ? "refused" : "kept";
}

std::string line_of(const FoundSet& set, std::int64_t now) {
    // Guards each use of set.upload below, which is empty for a damaged set; its reason field then
    // carries the damage text.
    const bool damaged = !set.upload;
    std::string line = "age=" + format_age(now - set.name.made);
    line += log_field("node", set.name.node_id);
    line += log_field("state", state_of(set));
    line += log_field("upload", damaged ? "-" : set.upload->dos_path);
    line += log_field("caller", damaged ? "-" : set.upload->caller);
    line += log_field("reason", damaged ? set.damage : set.upload->reason);
    line += log_field("set", set.directory);
    return line + "\n";
}

// The sets that the sysop's SET names: the one whose directory it is as the list gives it, or
// those of that name.
std::vector<const FoundSet*> named_sets(const std::vector<FoundSet>& sets,
                                        const std::string& named) {
    std::vector<const FoundSet*> by_name;
    for (const FoundSet& set : sets) {
        if (set.directory == named) {
            // A full directory match wins at once, even over name matches collected earlier, so it
            // can settle a name that stands in both directories. The pointers go into the caller's
            // vector.
            return {&set};
        }
        if (set.entry_name == named) {
            by_name.push_back(&set);
        }
    }
    return by_name;
}

// What the kept sets' directory holds now, and the local time to tell the sets' ages by.
struct Survey {
    std::string root;
    std::vector<FoundSet> sets;
    std::int64_t now = 0;
};

Survey take_survey(System& system) {
    Survey survey;
    survey.root = kept_sets_directory(system, system.drive_directory(std::nullopt));
    survey.sets = survey_sets(system, survey.root);
    // Read once for the whole survey, so that all ages are measured from the same moment.
    const std::optional<std::int64_t> now = local_seconds(system.local_time());
    if (!now) {
        throw SystemFailure("cannot tell the local time");
    }
    survey.now = *now;
    return survey;
}

std::vector<const FoundSet*> older_sets(const Survey& survey,
                                        std::optional<std::int64_t> older_than) {
    std::vector<const FoundSet*> chosen;
    for (const FoundSet& set : survey.sets) {
        // Strictly older: with 1h, a set of exactly 3600 seconds is left out, while one of 5400
        // seconds is chosen although its line says age=1h. Without an age every set is chosen.
        if (!older_than || survey.now - set.name.made > *older_than) {
            chosen.push_back(&set);
        }
    }
    return chosen;
}

}  // namespace

int run_sets_command(System& system, const std::vector<std::string>& arguments) {
    const BoardSystem board = system.conventions().board_system;
    // Help is looked for in every argument before the request is parsed, so a removal with a help
    // option after it removes nothing.
    for (const std::string& argument : arguments) {
        if (asks_for_help(argument)) {
            system.print(sets_usage(board));
            return done;
        }
    }
    const std::string name = std::string(entry_names(board).stages_program) + " sets: ";
    std::string complaint;
    const std::optional<Request> request = take_request(arguments, complaint);
    if (!request) {
        // Usage goes to standard error here, after the complaint if there is one; asked for, it
        // goes to standard output.
        system.print_error((complaint.empty() ? "" : name + complaint + "\n") + sets_usage(board));
        return wrong_arguments;
    }
    Survey survey;
    try {
        survey = take_survey(system);
    } catch (const SystemFailure& failure) {
        system.print_error(name + failure.what() + "\n");
        return not_done;
    }

    // Listing and removal by age share older_sets, so listing with the same age first shows what a
    // removal would choose at that moment.
    const std::vector<const FoundSet*> chosen = request->action == Request::Action::remove_one
                                                    ? named_sets(survey.sets, request->set)
                                                    : older_sets(survey, request->older_than);
    if (request->action == Request::Action::list) {
        if (chosen.empty()) {
            system.print("no " + (request->older_than ? "set older than " + arguments[1] : "sets") +
                         " in " + survey.root + "\n");
        }
        for (const FoundSet* set : chosen) {
            system.print(line_of(*set, survey.now));
        }
        return done;
    }
    // A name can match once in each of the two directories. Nothing is removed then, as the name
    // alone does not tell which set is meant; the full directory does.
    if (request->action == Request::Action::remove_one && chosen.size() != 1) {
        system.print_error(name + "not removed: " + request->set +
                           (chosen.empty() ? " is no set in " + survey.root
                                           : " names a kept and a refused set alike") +
                           "; give its set= as the list shows it\n");
        return not_done;
    }
    int exit_code = done;
    for (const FoundSet* set : chosen) {
        // A refusal does not end the loop: the remaining sets are still tried, and the exit code
        // stays 1 even if they are all removed. A set that vanished since the survey gives no
        // refusal and is reported as removed.
        if (const std::optional<std::string> refusal = remove_set(system, survey.root, *set)) {
            system.print_error(name + "not removed: " + set->directory + ": " + *refusal + "\n");
            exit_code = not_done;
        } else {
            system.print("removed " + set->directory + "\n");
        }
    }
    return exit_code;
}

}  // namespace quillbox::stages
