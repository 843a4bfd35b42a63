#include "stages/upload_location.hpp"

#include <algorithm>

#include "board/dos_path.hpp"
#include "board/letter_case.hpp"
#include "board/name_match.hpp"
#include "board/node_work_directory.hpp"
#include "board/upload_path.hpp"

namespace quillbox::stages {

std::optional<std::string> find_dos_name(System& system, const std::string& directory,
                                         std::string_view name) {
    if (system.facts(system.join(directory, name)).kind != EntryKind::missing) {
        return system.join(directory, name);
    }
    const std::optional<std::string> entry = board::match_dos_name(name, system.list(directory));
    if (!entry) {
        return std::nullopt;
    }
    return system.join(directory, *entry);
}

std::vector<std::string> all_spellings(System& system, const std::string& directory,
                                       std::string_view name) {
    std::vector<std::string> spellings;
    for (const std::string& entry : system.list(directory)) {
        if (board::same_ignoring_case(entry, name)) {
            spellings.push_back(system.join(directory, entry));
        }
    }
    std::sort(spellings.begin(), spellings.end());
    return spellings;
}

bool make_shared_directory(System& system, const std::string& directory) {
    if (system.facts(directory).kind == EntryKind::missing) {
        try {
            system.make_private_directory(directory);
        } catch (const SystemFailure&) {
            // Another node's first stage may have made it in the meantime; what counts is that
            // it is a directory now.
            if (system.facts(directory).kind != EntryKind::directory) {
                throw;
            }
        }
    }
    return system.facts(directory).kind == EntryKind::directory;
}

std::optional<std::string> find_node_work_directory(System& system, const std::string& drive,
                                                    std::string_view node_id) {
    std::string directory = drive;
    for (const std::string& name :
         board::resolve_dos_names(board::node_work_directory(node_id)).names) {
        std::optional<std::string> found = find_dos_name(system, directory, name);
        if (!found || system.facts(*found).kind != EntryKind::directory) {
            return std::nullopt;
        }
        directory = std::move(*found);
    }
    return directory;
}

UploadLocation locate_upload(System& system, std::string_view dos_path) {
    const board::PathOnDrive on_drive = board::split_drive_letter(dos_path);
    std::string directory = system.drive_directory(on_drive.drive_letter);
    const std::vector<std::string> names = board::resolve_dos_names(on_drive.path).names;
    if (names.empty()) {
        return {std::nullopt, "no file name in the upload path"};
    }
    for (std::size_t at = 0; at < names.size(); ++at) {
        const bool last = at + 1 == names.size();
        std::optional<std::string> found = find_dos_name(system, directory, names[at]);
        const EntryKind kind = found ? system.facts(*found).kind : EntryKind::missing;
        if (kind != (last ? EntryKind::regular : EntryKind::directory)) {
            return {std::nullopt, std::string(kind == EntryKind::missing ? "no " : "no real ") +
                                      (last ? "file " : "directory ") + names[at] + " in " +
                                      directory};
        }
        directory = std::move(*found);
    }
    return {directory, {}};
}

}  // namespace quillbox::stages
