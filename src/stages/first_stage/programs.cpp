/*
 * Locates the two programs a run depends on, the command interpreter and QuillBox, and gives back
 * either a path or a stop that tells the sysop what to set. An environment variable is looked at
 * first, and the places the board's programs lie in are searched only when it is unset or empty.
 * Both searches go through find_program().
 */
#include "stages/first_stage/programs.hpp"

#include <optional>
#include <vector>

namespace quillbox::stages {

namespace {

// A link counts as a program by itself; what it points to is not looked at here.
bool is_program(System& system, const std::string& path) {
    const EntryKind kind = system.facts(path).kind;
    return kind == EntryKind::regular || kind == EntryKind::link;
}

// The program of that name in the first of the places the board's programs lie in.
std::optional<std::string> find_program(System& system, const std::vector<std::string>& places,
                                        std::string_view name) {
    // The order of the places decides: a program in an earlier one hides its namesakes in later
    // ones.
    for (const std::string& place : places) {
        std::string program = system.join(place, name);
        if (is_program(system, program)) {
            return program;
        }
    }
    return std::nullopt;
}

std::string listed(const std::vector<std::string>& places) {
    std::string text;
    for (const std::string& place : places) {
        text += (text.empty() ? "" : ", ") + place;
    }
    return text;
}

Step<std::string> look_for_quillbox(System& system) {
    const std::optional<std::string> setting = system.variable("QUILLBOX");
    const std::string name(system.conventions().quillbox_program_name);
    if (setting && !setting->empty()) {
        // A QUILLBOX that does not fit stops the run instead of falling back to the search, so the
        // sysop never gets another QuillBox than the one named.
        if (!is_program(system, *setting)) {
            return stop("QUILLBOX=" + *setting + " is not an executable program");
        }
        return *setting;
    }
    const std::vector<std::string> places = system.program_places();
    if (std::optional<std::string> quillbox = find_program(system, places, name)) {
        return *quillbox;
    }
    return stop("QuillBox is not installed: no " + name + " next to " + listed(places),
                {"install it, or set QUILLBOX to the program"});
}

}  // namespace

Step<std::string> check_interpreter(System& system) {
    std::string comspec = system.variable("COMSPEC").value_or("");
    const std::string_view own = entry_names(system.conventions().board_system).command_interpreter;
    // The choice tells unfit_interpreter() where the path came from. It turns to own only when
    // COMSPEC is empty and the board's system names an interpreter of its own.
    InterpreterChoice choice = InterpreterChoice::sysop;
    if (comspec.empty() && !own.empty()) {
        try {
            comspec = find_program(system, system.program_places(), own).value_or("");
        } catch (const SystemFailure& failure) {
            return stop("cannot look for " + std::string(own) + ": " + failure.what());
        }
        choice = InterpreterChoice::own;
    }
    // Reached when the system has no interpreter of its own, or when it has one that lies in none
    // of the places.
    if (comspec.empty()) {
        return stop("COMSPEC is not set", {"QuillBox starts it to run the second stage"});
    }
    if (const std::optional<std::string> unfit = system.unfit_interpreter(comspec, choice)) {
        return stop(*unfit, {"QuillBox starts COMSPEC directly with /C and the command text"});
    }
    return comspec;
}

// Turns a SystemFailure from the search into a stop.
Step<std::string> find_quillbox(System& system) {
    try {
        return look_for_quillbox(system);
    } catch (const SystemFailure& failure) {
        return stop("cannot look for QuillBox: " + std::string(failure.what()));
    }
}

}  // namespace quillbox::stages
