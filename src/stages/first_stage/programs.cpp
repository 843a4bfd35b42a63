#include "stages/first_stage/programs.hpp"

#include <optional>

namespace quillbox::stages {

namespace {

Step<std::string> look_for_quillbox(System& system) {
    const std::optional<std::string> setting = system.variable("QUILLBOX");
    const std::string name(system.conventions().quillbox_program_name);
    if (setting && !setting->empty()) {
        const EntryKind kind = system.facts(*setting).kind;
        if (kind != EntryKind::regular && kind != EntryKind::link) {
            return stop("QUILLBOX=" + *setting + " is not an executable program");
        }
        return *setting;
    }
    std::string quillbox = system.join(system.program_directory(), name);
    const EntryKind kind = system.facts(quillbox).kind;
    if (kind != EntryKind::regular && kind != EntryKind::link) {
        return stop(
            "QuillBox is not installed: no " + name + " next to " + system.program_directory(),
            {"install it, or set QUILLBOX to the program"});
    }
    return quillbox;
}

}  // namespace

Step<std::string> check_interpreter(System& system) {
    const std::string comspec = system.variable("COMSPEC").value_or("");
    if (comspec.empty()) {
        return stop("COMSPEC is not set", {"QuillBox starts it to run the second stage"});
    }
    if (const std::optional<std::string> unfit = system.unfit_interpreter(comspec)) {
        return stop(*unfit, {"QuillBox starts COMSPEC directly with /C and the command text"});
    }
    return comspec;
}

Step<std::string> find_quillbox(System& system) {
    try {
        return look_for_quillbox(system);
    } catch (const SystemFailure& failure) {
        return stop("cannot look for QuillBox: " + std::string(failure.what()));
    }
}

}  // namespace quillbox::stages
