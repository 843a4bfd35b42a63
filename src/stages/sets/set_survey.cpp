/*
 * Gathers the sets of the kept sets' directory and of the refused one within it into a single
 * list, sorted by the time in their names. An entry counts as a set when its name parses and it is
 * a directory; its contents are judged afterwards. A failure while reading a set's contents
 * becomes that set's damage text, so the survey goes on, whereas a failure to list a directory
 * reaches the caller.
 */
#include "stages/sets/set_survey.hpp"

#include <algorithm>
#include <tuple>

#include "stages/door_sys.hpp"

namespace quillbox::stages {

namespace {

// A set kept before the record named the caller still holds the caller's DOOR.SYS lines.
std::string caller_from_drop_file(const KeptSet& set) {
    const std::optional<std::string> drop_file = set.stored(KeptSet::door_sys);
    if (!drop_file) {
        return "-";
    }
    return judge_drop_file(*drop_file, KeptSet::door_sys, "").caller_name.value_or("-");
}

// Where the set is and what its name tells are filled in before anything is read, so a damaged set
// can still be shown and removed.
FoundSet look_at(System& system, const std::string& directory, const std::string& entry,
                 SetName name, bool refused) {
    FoundSet found;
    found.directory = system.join(directory, entry);
    found.entry_name = entry;
    found.name = std::move(name);
    found.refused = refused;
    try {
        // Asked before KeptSet::find so that a missing record and an unreadable one get different
        // damage texts.
        if (system.facts(system.join(found.directory, KeptSet::upload_file)).kind ==
            EntryKind::missing) {
            found.damage = "it holds no UPLOAD record";
            return found;
        }
        const std::optional<KeptSet> set = KeptSet::find(system, found.directory);
        if (!set) {
            found.damage = "its UPLOAD record is not one the first stage writes";
            return found;
        }
        found.upload = set->upload();
        found.listed = set->listed();
        if (found.upload->caller == "-") {
            found.upload->caller = caller_from_drop_file(*set);
        }
    } catch (const SystemFailure& failure) {
        // The record may be in place already when reading the drop file fails; clearing it keeps
        // the rule that a damaged set has no upload.
        found.upload.reset();
        found.damage = failure.what();
    }
    return found;
}

void survey_directory(System& system, const std::string& directory, bool refused,
                      std::vector<FoundSet>& sets) {
    for (const std::string& entry : system.list(directory)) {
        std::optional<SetName> name = parse_set_name(entry);
        if (name && system.facts(system.join(directory, entry)).kind == EntryKind::directory) {
            sets.push_back(look_at(system, directory, entry, std::move(*name), refused));
        }
    }
}

}  // namespace

std::vector<FoundSet> survey_sets(System& system, const std::string& kept_sets_directory) {
    std::vector<FoundSet> sets;
    const EntryKind kind = system.facts(kept_sets_directory).kind;
    if (kind == EntryKind::missing) {
        return sets;
    }
    if (kind != EntryKind::directory) {
        throw SystemFailure("the kept sets' directory " + kept_sets_directory +
                            " is not a directory");
    }
    survey_directory(system, kept_sets_directory, false, sets);
    const std::string refused = system.join(kept_sets_directory, KeptSet::refused_directory_name);
    if (system.facts(refused).kind == EntryKind::directory) {
        survey_directory(system, refused, true, sets);
    }
    std::sort(sets.begin(), sets.end(), [](const FoundSet& a, const FoundSet& b) {
        // The directory breaks ties between sets made at the same time, so their order does not
        // depend on how the system lists them.
        return std::tie(a.name.made, a.directory) < std::tie(b.name.made, b.directory);
    });
    return sets;
}

}  // namespace quillbox::stages
