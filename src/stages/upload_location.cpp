/*
 * Finds files and directories by DOS name on the host system and makes directories that several
 * nodes share. A lookup asks the system for the name as given first and falls back to matching
 * against a directory listing, which DirectoryNames fetches once and keeps. The walks to the node
 * work directory and to an upload repeat that lookup for each path component, feed the path found
 * into the next step and stop at the first entry of the wrong kind.
 */
#include "stages/upload_location.hpp"

#include <algorithm>

#include "board/dos_path.hpp"
#include "board/letter_case.hpp"
#include "board/name_match.hpp"
#include "board/node_work_directory.hpp"
#include "board/upload_path.hpp"

namespace quillbox::stages {

const std::vector<std::string>& DirectoryNames::entries() {
    // An empty directory also fills entries_, so it is not listed again; when list throws,
    // entries_ stays unset and the next call tries anew.
    if (!entries_) {
        entries_ = system_.list(directory_);
    }
    return *entries_;
}

std::optional<FoundEntry> DirectoryNames::find_dos_entry(std::string_view name) {
    std::string path = system_.join(directory_, name);
    EntryFacts facts = system_.facts(path);
    if (facts.kind != EntryKind::missing) {
        return FoundEntry{std::move(path), std::move(facts)};
    }
    const std::optional<std::string> entry = board::match_dos_name(name, entries());
    if (!entry) {
        return std::nullopt;
    }
    path = system_.join(directory_, *entry);
    // The entry can vanish between the listing and this look, so the result may hold
    // EntryKind::missing; callers check the kind as well as the optional.
    facts = system_.facts(path);
    return FoundEntry{std::move(path), std::move(facts)};
}

std::optional<std::string> DirectoryNames::find_dos_name(std::string_view name) {
    const std::string path = system_.join(directory_, name);
    if (system_.facts(path).kind != EntryKind::missing) {
        return path;
    }
    const std::optional<std::string> entry = board::match_dos_name(name, entries());
    if (!entry) {
        return std::nullopt;
    }
    return system_.join(directory_, *entry);
}

std::vector<std::string> DirectoryNames::all_spellings(std::string_view name) {
    std::vector<std::string> spellings;
    for (const std::string& entry : entries()) {
        if (board::same_ignoring_case(entry, name)) {
            spellings.push_back(system_.join(directory_, entry));
        }
    }
    // The listing comes in the system's order; sorting makes the result the same for the same
    // entries.
    std::sort(spellings.begin(), spellings.end());
    return spellings;
}

std::vector<std::string> DirectoryNames::starting_with(std::string_view prefix) {
    std::vector<std::string> found;
    for (const std::string& entry : entries()) {
        // Letter case counts here, unlike in all_spellings, and an empty prefix takes every entry.
        if (entry.starts_with(prefix)) {
            found.push_back(system_.join(directory_, entry));
        }
    }
    return found;
}

std::optional<std::string> find_dos_name(System& system, const std::string& directory,
                                         std::string_view name) {
    return DirectoryNames(system, directory).find_dos_name(name);
}

std::vector<std::string> all_spellings(System& system, const std::string& directory,
                                       std::string_view name) {
    return DirectoryNames(system, directory).all_spellings(name);
}

bool make_shared_directory(System& system, const std::string& directory) {
    return make_shared_directory(system, directory, system.facts(directory));
}

bool make_shared_directory(System& system, const std::string& directory, const EntryFacts& facts) {
    // A file or link under the name gives false, without an attempt to create anything.
    if (facts.kind != EntryKind::missing) {
        return facts.kind == EntryKind::directory;
    }
    try {
        system.make_private_directory(directory);
    } catch (const SystemFailure&) {
        // Another node's first stage may have made it in the meantime; what counts is that it
        // is a directory now.
        if (system.facts(directory).kind != EntryKind::directory) {
            throw;
        }
    }
    return true;
}

std::optional<NodeWorkDirectory> walk_to_node_work_directory(System& system,
                                                             const std::string& drive,
                                                             std::string_view node_id) {
    NodeWorkDirectory walked{drive, drive};
    for (const std::string& name :
         board::resolve_dos_names(board::node_work_directory(node_id)).names) {
        std::optional<FoundEntry> found =
            DirectoryNames(system, walked.directory).find_dos_entry(name);
        if (!found || found->facts.kind != EntryKind::directory) {
            return std::nullopt;
        }
        // The parent must be saved before directory is overwritten: after the walk over WC30,
        // WCWORK and NODE1, directory ends in NODE1 and work_directories in WCWORK.
        walked.work_directories = std::move(walked.directory);
        walked.directory = std::move(found->path);
    }
    return walked;
}

std::optional<std::string> find_node_work_directory(System& system, const std::string& drive,
                                                    std::string_view node_id) {
    std::optional<NodeWorkDirectory> walked = walk_to_node_work_directory(system, drive, node_id);
    if (!walked) {
        return std::nullopt;
    }
    return std::move(walked->directory);
}

UploadLocation locate_upload(System& system, std::string_view dos_path) {
    const board::PathOnDrive on_drive = board::split_drive_letter(dos_path);
    std::string directory = system.drive_directory(on_drive.drive_letter);
    const std::vector<std::string> names = board::resolve_dos_names(on_drive.path).names;
    // Without this check the loop would not run and the drive itself would be returned as the
    // upload.
    if (names.empty()) {
        return {std::nullopt, "no file name in the upload path", {}};
    }
    EntryFacts facts;
    for (std::size_t at = 0; at < names.size(); ++at) {
        const bool last = at + 1 == names.size();
        std::optional<FoundEntry> found =
            DirectoryNames(system, directory).find_dos_entry(names[at]);
        const EntryKind kind = found ? found->facts.kind : EntryKind::missing;
        // For C:\FILES\UP.ZIP, FILES must be a directory and UP.ZIP a regular file; a link fails
        // at either place. The text says "no" for a missing entry and "no real" for one of another
        // kind.
        if (kind != (last ? EntryKind::regular : EntryKind::directory)) {
            return {std::nullopt,
                    std::string(kind == EntryKind::missing ? "no " : "no real ") +
                        (last ? "file " : "directory ") + names[at] + " in " + directory,
                    {}};
        }
        directory = std::move(found->path);
        facts = std::move(found->facts);
    }
    // By now directory holds the path of the file itself, moved there by the last pass.
    return {directory, {}, std::move(facts)};
}

}  // namespace quillbox::stages
