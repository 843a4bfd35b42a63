#include "stages/sets/set_removal.hpp"

#include <chrono>
#include <memory>
#include <vector>

#include "stages/first_stage/node.hpp"

namespace quillbox::stages {

std::optional<std::string> remove_set(System& system, const std::string& kept_sets_directory,
                                      const FoundSet& set) {
    const std::string& node_id = set.name.node_id;
    const std::string lock_path = node_lock_path(system, kept_sets_directory, node_id);
    try {
        // Not waited for: a stage may hold its node for as long as its time limit.
        const std::unique_ptr<LockedFile> node = system.lock(lock_path, std::chrono::seconds(0));
        if (!node) {
            return "a stage runs on node " + node_id + " now (it holds " + lock_path +
                   "): try again when it is done";
        }
        if (system.facts(set.directory).kind == EntryKind::missing) {
            return std::nullopt;
        }
        const std::vector<std::string> names = system.list(set.directory);
        for (const std::string& name : names) {
            if (system.facts(system.join(set.directory, name)).kind == EntryKind::directory) {
                return "it holds the directory " + name + ", which no set does";
            }
        }
        // The record goes first: a set cut short from then on is no set a retry would list
        // without its description.
        system.remove(system.join(set.directory, KeptSet::upload_file));
        for (const std::string& name : names) {
            system.remove(system.join(set.directory, name));
        }
        system.remove_directory(set.directory);
    } catch (const SystemFailure& failure) {
        return failure.what();
    }
    return std::nullopt;
}

}  // namespace quillbox::stages
