/*
 * Predicts how a run ends when one of its platform calls fails, without running the program.
 * plan_of walks the calls of a fault-free run and labels each with its stage, its role and, in the
 * closing stage, its step. FaultModel::predict replays the calls before the failing one into a
 * fresh Simulation, whose fail method carries on from there by stage and role. Each way through
 * fail ends in finish, which sets the exit code and returns the Outcome. codes_raised_by lists the
 * codes to try on a call.
 */
#include "quillbox/sweep/fault_model.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>

namespace quillbox::sweep {

namespace {

constexpr std::string_view file_area_list = "FILEAREA.DAT";
constexpr std::string_view drop_file = "DOOR.SYS";
constexpr std::string_view file_id_diz = "FILE_ID.DIZ";
constexpr std::string_view desc_sdi = "DESC.SDI";
constexpr std::string_view hand_off_file = "QUILLBOX.TMP";

constexpr std::size_t console_width = 80;
constexpr std::size_t blank_line_step = 4;
constexpr std::size_t banner_step = 5;

// The texts of the codes that the sweep raises or that the run raises by itself.
std::string_view text_of(ErrorCode code) {
    // The lookup with at throws for a code that isn't listed, so a code added to codes_raised_by
    // needs its text here as well.
    static const std::map<ErrorCode, std::string_view> texts = {
        {5, "Illegal function call"},
        {7, "Out of memory"},
        {25, "Device fault"},
        {53, "File not found"},
        {55, "File already open"},
        {57, "Device I/O error"},
        {61, "Disk full"},
        {62, "Input past end of file"},
        {64, "Bad file name"},
        {67, "Too many files"},
        {68, "Device unavailable"},
        {70, "Permission denied"},
        {71, "Disk not ready"},
        {72, "Disk-media error"},
        {75, "Path/File access error"},
        {76, "Path not found"},
    };
    return texts.at(code);
}

// The result is a view into the path and lives no longer than it. A path without a backslash comes
// back whole.
std::string_view file_name_of(std::string_view path) {
    const std::size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_trap_message_stage(unsigned stage) {
    // These stages print nothing of their own, so what they print is the trap's response.
    return stage == 100 || stage == 200 || stage == 210 || stage == 300 || stage == 310 ||
           stage == 500 || stage == 550;
}

// Operations carry no stage, so it is inferred from the order of the calls: the variables below
// remember what was already opened, and the stage holds until a call moves it on.
std::vector<PlannedCall> plan_of(const std::vector<Operation>& run) {
    std::vector<PlannedCall> plan;
    unsigned stage = 30;
    int file_area_opens = 0;
    bool file_id_probed = false;
    bool desc_sdi_probed = false;
    std::size_t closing_prints = 0;
    for (const Operation& operation : run) {
        const std::string_view name = file_name_of(operation.path);
        switch (operation.call) {
            case Call::open_read:
                if (name == file_area_list) {
                    // The first opening of FILEAREA.DAT is the probe in stage 100, the second the
                    // reading in stage 101. The old value of the counter is compared, so the first
                    // opening sees 0.
                    stage = file_area_opens++ == 0 ? 100 : 101;
                } else if (name == drop_file) {
                    stage = 200;
                } else if (name == file_id_diz) {
                    // The first opening only asks whether the file is there; a later one fetches
                    // its text in stage 320. DESC.SDI below follows the same pattern.
                    stage = file_id_probed ? 320 : 300;
                    file_id_probed = true;
                } else if (name == desc_sdi) {
                    stage = desc_sdi_probed ? 320 : 310;
                    desc_sdi_probed = true;
                }
                break;
            case Call::read:
                stage = name == file_area_list ? 101 : name == drop_file ? 210 : 320;
                break;
            case Call::close:
                // The probes of FILEAREA.DAT and DOOR.SYS open in one stage and go on in the next.
                if (stage == 100) {
                    stage = 101;
                } else if (stage == 200) {
                    stage = 210;
                }
                break;
            case Call::open_write:
            case Call::write:
                stage = 500;
                break;
            case Call::interpreter:
                stage = 550;
                break;
            case Call::remove:
                stage = 600;
                break;
            case Call::console:
                // Stage 310 prints nothing; the next thing printed is stage 320's own message.
                if (stage == 310) {
                    stage = 320;
                }
                break;
        }
        // Built after the switch, so a call carries the stage it has just moved to: the close that
        // ends the probe of FILEAREA.DAT already counts as stage 101.
        PlannedCall planned{operation.call, operation.path, stage, Role::stage_work, std::nullopt};
        if (operation.call == Call::console && is_trap_message_stage(stage)) {
            planned.role = Role::trap_message;
        }
        if (stage == 600) {
            if (operation.call == Call::remove) {
                // The step is the file's place in work_files, so DESC.SDI gives 1. A name outside
                // that list would give 4 and be mistaken for the blank line, so the list must hold
                // every file the closing stage removes.
                planned.clean_up_step = static_cast<std::size_t>(
                    std::find(work_files.begin(), work_files.end(), name) - work_files.begin());
            } else if (operation.call == Call::console) {
                // The first print of the closing stage is the blank line, step 4; later ones
                // belong to the banner, step 5.
                planned.clean_up_step = closing_prints++ == 0 ? blank_line_step : banner_step;
            } else if (operation.call == Call::close) {
                // A close in the closing stage belongs to none of its steps and gets a role of its
                // own, because its failure no longer starts any clean-up.
                planned.role = Role::last_release;
            }
        }
        plan.push_back(std::move(planned));
    }
    return plan;
}

// The run from the failing call on, step by step as the error trap and the stages decide.
class Simulation {
  public:
    Simulation(const Scenario& scenario, ErrorCode code, bool persistent)
        : scenario_(scenario), code_(code), persistent_(persistent) {
        outcome_.drive = scenario.drive;
    }

    // The calls before the failing one went as in the run without faults.
    void replay(const Operation& operation, const PlannedCall& planned) {
        // A call that raised in the run without faults, such as the probe of a missing file, left
        // nothing behind and must not change the predicted state.
        const bool succeeded = !operation.raised;
        switch (operation.call) {
            case Call::open_read:
                if (succeeded) {
                    held_ = operation.path;
                    // Only the probing stages set the found flags. They are set at the opening, so
                    // if the probe's close is the call that fails, the file still counts as found.
                    file_id_found_ = file_id_found_ || planned.stage == 300;
                    desc_sdi_found_ = desc_sdi_found_ || planned.stage == 310;
                }
                break;
            case Call::open_write:
                if (succeeded) {
                    held_ = operation.path;
                    // Opening for writing empties an existing file or creates an empty one; the
                    // writes that follow append to it.
                    outcome_.drive[operation.path].clear();
                }
                break;
            case Call::write:
                if (succeeded) {
                    outcome_.drive[operation.path] += operation.bytes;
                }
                break;
            case Call::close:
                held_.reset();
                break;
            case Call::remove:
                if (succeeded) {
                    outcome_.drive.erase(operation.path);
                }
                break;
            case Call::interpreter:
                if (succeeded) {
                    // The hand-off file is copied at this moment, because the clean-up deletes it
                    // later.
                    outcome_.second_stages.push_back(
                        HandOff{operation.bytes, file_at(in_node(hand_off_file))});
                }
                break;
            case Call::console:
                outcome_.console += operation.bytes;
                break;
            case Call::read:
                break;
        }
    }

    // Takes over at the failing call. The file let go or kept here decides later whether clean_up
    // can delete it, so this must come before the response.
    Outcome fail(const PlannedCall& planned) {
        // A full disk and any failed close let the file go; every other failure keeps it.
        if ((planned.call == Call::write && code_ == error_code::disk_full) ||
            planned.call == Call::close) {
            held_.reset();
        }
        switch (planned.role) {
            case Role::last_release:
                // The run was already over, so its exit code and all it printed stand.
                return finish(scenario_.clean_exit_code);
            case Role::trap_message:
                // An error while the trap prints its own message can't be trapped again and stops
                // the run.
                return fatal_stop(planned.stage);
            case Role::stage_work:
                break;
        }
        if (planned.stage == 600) {
            // Whatever ended the run before the closing stage had set the exit status already.
            exit_status_ = static_cast<std::int16_t>(scenario_.clean_exit_code);
        }
        // Only stage 600 uses the step, and its calls that get this far are removals and prints,
        // which have one; 0 is a filler for the other stages.
        return respond(planned.stage, planned.clean_up_step.value_or(0));
    }

  private:
    std::string in_node(std::string_view name) const {
        return scenario_.node_directory + std::string(name);
    }

    std::optional<std::string> file_at(const std::string& path) const {
        const auto found = outcome_.drive.find(path);
        return found == outcome_.drive.end() ? std::nullopt
                                             : std::optional<std::string>(found->second);
    }

    // Counts the characters after the last CR or LF, or the whole console text when no line has
    // ended yet.
    std::size_t column() const {
        const std::size_t line_end = outcome_.console.find_last_of("\r\n");
        return line_end == std::string::npos ? outcome_.console.size()
                                             : outcome_.console.size() - line_end - 1;
    }

    // An item that does not fit in what is left of the line starts a new one.
    void print(std::string_view item) {
        // Capping the column at 80 keeps the unsigned subtraction from wrapping. At column 70 the
        // room is 10, so an item of 12 characters moves to a new line; at column 0 even an
        // overlong item is printed where it is.
        const std::size_t room = console_width - std::min(column(), console_width);
        if (column() > 0 && item.size() > room) {
            end_line();
        }
        outcome_.console += item;
    }

    void end_line() { outcome_.console += "\r\n"; }

    void print_line(std::string_view text) {
        print(text);
        end_line();
    }

    // Decides by stage how the run continues. A failed probe in stage 300 or 310 only moves the
    // search along, a failure in stage 600 skips to the next step, and the others print a message,
    // set an exit status and clean up from the start.
    Outcome respond(unsigned stage, std::size_t clean_up_step) {
        switch (stage) {
            case 100:
                return trap_line("ERROR: Unable to open " + in_node(file_area_list), stage);
            case 200:
                return trap_line("ERROR: Unable to open " + in_node(drop_file), stage);
            case 300:
                return probe_desc_sdi();
            case 310:
                return collect_description();
            case 550:
                return trap_line("ERROR: Unable to open QUILBX2.BAT", stage);
            case 600:
                return clean_up(clean_up_step + 1);
            default:
                return unexpected_error(stage);
        }
    }

    // When later calls fail too, printing the message is itself an error inside the trap, so
    // nothing appears and the run stops at once.
    Outcome trap_line(const std::string& message, unsigned stage) {
        if (persistent_) {
            return fatal_stop(stage);
        }
        print_line(message);
        exit_status_ = 2;
        return clean_up(0);
    }

    Outcome unexpected_error(unsigned stage) {
        if (persistent_) {
            return fatal_stop(stage);
        }
        print("Error");
        print(" " + std::to_string(code_) + " ");
        print("(");
        print(error_text(code_));
        print(") in line");
        print(" " + std::to_string(stage) + " ");
        end_line();
        exit_status_ = -1;
        return clean_up(0);
    }

    std::string_view error_text(ErrorCode code) const {
        return scenario_.error_texts_loaded ? text_of(code) : std::string_view();
    }

    // With a single failure DESC.SDI is still probed normally, so the drive gives the answer. With
    // lasting failure that probe fails as well and the flag stays false.
    Outcome probe_desc_sdi() {
        if (persistent_) {
            return respond(310, 0);
        }
        desc_sdi_found_ = file_at(in_node(desc_sdi)).has_value();
        return collect_description();
    }

    Outcome collect_description() {
        const auto hand_off = hand_off_for(file_id_found_, desc_sdi_found_);
        if (persistent_) {
            // Its first call, the message or the opening of a description file, fails.
            return unexpected_error(320);
        }
        if (!hand_off) {
            print_line("Unable to open " + in_node("FILE_ID.DIZ or DESC.SDI"));
            exit_status_ = 1;
            return clean_up(0);
        }
        // The hand-off is looked up, not computed, and each result of hand_off_for has its file
        // text set. The file is put on the drive for completeness; step 3 of the clean-up takes it
        // away again.
        outcome_.drive[in_node(hand_off_file)] = *hand_off->hand_off_file;
        outcome_.second_stages.push_back(*hand_off);
        return clean_up(0);
    }

    // Runs the closing steps from first_step on: 0 to 3 remove the work files, 4 ends a line, 5
    // prints the banner. A failed banner asks for step 6 and the loop does nothing. Under lasting
    // failure each step fails in turn and changes nothing.
    Outcome clean_up(std::size_t first_step) {
        for (std::size_t step = first_step; step <= banner_step; ++step) {
            if (persistent_) {
                continue;
            }
            if (step < work_files.size()) {
                const std::string path = in_node(work_files[step]);
                // The file still held open is refused before the system is asked.
                if (held_ != path) {
                    outcome_.drive.erase(path);
                }
            } else if (step == blank_line_step) {
                end_line();
            } else {
                print_line(closing_banner_line);
            }
        }
        // The exit code is the low byte of the status, so -1 becomes 255 and 2 stays 2.
        return finish(static_cast<std::uint8_t>(exit_status_));
    }

    // Ends the run with 255 and no clean-up, so the work files stay on the drive. Under lasting
    // failure even this message can't be printed.
    Outcome fatal_stop(unsigned stage) {
        if (!persistent_) {
            if (column() > 0) {
                end_line();
            }
            print(error_text(code_));
            print(" during error handling in line");
            print(" " + std::to_string(stage) + " ");
            end_line();
        }
        return finish(255);
    }

    Outcome finish(int exit_code) {
        outcome_.exit_code = exit_code;
        return outcome_;
    }

    const Scenario& scenario_;
    ErrorCode code_;
    bool persistent_;
    Outcome outcome_;
    // The path of the one file open at the time, if any; a new opening replaces it.
    std::optional<std::string> held_;
    bool file_id_found_ = false;
    bool desc_sdi_found_ = false;
    // Stays 0 when the run reaches its normal end through a found description file.
    std::int16_t exit_status_ = 0;
};

}  // namespace

// The calls are copied but the scenario is kept by reference and must outlive the model. plan_ has
// one entry for each call, at the same index.
FaultModel::FaultModel(const Scenario& scenario, const std::vector<Operation>& clean_run)
    : scenario_(scenario), clean_run_(clean_run), plan_(plan_of(clean_run)) {}

// The index must be below the size of the plan. With index 3 the calls 0, 1 and 2 are replayed as
// they went and call 3 fails.
Outcome FaultModel::predict(std::size_t index, ErrorCode code, bool persistent) const {
    Simulation simulation(scenario_, code, persistent);
    for (std::size_t before = 0; before < index; ++before) {
        simulation.replay(clean_run_[before], plan_[before]);
    }
    return simulation.fail(plan_[index]);
}

std::vector<ErrorCode> codes_raised_by(const PlannedCall& call) {
    // Any disk operation can meet a device failure, and any of them can find memory short.
    std::set<ErrorCode> codes = {71, 70, 72, 68, 25, 57};
    // The set drops codes named twice and sorts them: a read gets 7, 25, 57, 68, 70, 71, 72 and
    // 75.
    const auto add = [&codes](std::initializer_list<ErrorCode> more) { codes.insert(more); };
    switch (call.call) {
        case Call::open_read:
            add({53, 76, 67, 70, 75, 64, 68, 7});
            break;
        case Call::read:
            add({70, 75, 7});
            break;
        case Call::open_write:
            add({76, 67, 70, 75, 53, 64, 68, 7});
            break;
        case Call::write:
            add({61, 70, 75, 7});
            break;
        case Call::close:
            add({7});
            // Stage 500 writes the hand-off file, so its close can raise the codes of a write as
            // well.
            if (call.stage == 500) {
                add({61, 70, 75});
            }
            break;
        case Call::remove:
            add({53, 55, 75, 64, 68, 7});
            break;
        case Call::interpreter:
            // Assigned, not added: starting the interpreter raises none of the disk codes above.
            codes = {7, 5};
            break;
        case Call::console:
            break;
    }
    return {codes.begin(), codes.end()};
}

const char* name_of(Call call) {
    switch (call) {
        case Call::open_read:
            return "open for reading";
        case Call::open_write:
            return "open for writing";
        case Call::read:
            return "read";
        case Call::write:
            return "write";
        case Call::close:
            return "close";
        case Call::remove:
            return "remove";
        case Call::interpreter:
            return "interpreter";
        case Call::console:
            return "console write";
    }
    return "?";
}

}  // namespace quillbox::sweep
