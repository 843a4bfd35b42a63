#include "stages/upload_location.hpp"

#include <algorithm>

#include "quillbox/platform/ascii_case.hpp"

namespace quillbox::stages {

namespace {

std::vector<std::string_view> dos_names(std::string_view path) {
    std::vector<std::string_view> names;
    while (!path.empty()) {
        const std::size_t end = path.find('\\');
        const std::string_view name = path.substr(0, end);
        if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        if (end == std::string_view::npos) {
            break;
        }
        path.remove_prefix(end + 1);
    }
    return names;
}

}  // namespace

std::optional<std::string> find_dos_name(System& system, const std::string& directory,
                                         std::string_view name) {
    if (system.facts(system.join(directory, name)).kind != EntryKind::missing) {
        return system.join(directory, name);
    }
    std::vector<std::string> spellings = all_spellings(system, directory, name);
    if (spellings.empty()) {
        return std::nullopt;
    }
    return *std::min_element(spellings.begin(), spellings.end());
}

std::vector<std::string> all_spellings(System& system, const std::string& directory,
                                       std::string_view name) {
    std::vector<std::string> spellings;
    for (const std::string& entry : system.list(directory)) {
        if (same_ignoring_case(entry, name)) {
            spellings.push_back(system.join(directory, entry));
        }
    }
    std::sort(spellings.begin(), spellings.end());
    return spellings;
}

std::optional<std::string> find_node_work_directory(System& system, const std::string& drive,
                                                    std::string_view node_id) {
    std::string directory = drive;
    for (const std::string& name :
         {std::string("WC30"), std::string("WCWORK"), "NODE" + std::string(node_id)}) {
        std::optional<std::string> found = find_dos_name(system, directory, name);
        if (!found || system.facts(*found).kind != EntryKind::directory) {
            return std::nullopt;
        }
        directory = std::move(*found);
    }
    return directory;
}

UploadLocation locate_upload(System& system, std::string_view dos_path) {
    std::optional<char> letter;
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        letter = dos_path[0];
        dos_path.remove_prefix(2);
    }
    std::string directory = system.drive_directory(letter);
    const std::vector<std::string_view> names = dos_names(dos_path);
    if (names.empty()) {
        return {std::nullopt, "no file name in the upload path"};
    }
    for (std::size_t at = 0; at < names.size(); ++at) {
        const bool last = at + 1 == names.size();
        std::optional<std::string> found = find_dos_name(system, directory, names[at]);
        const EntryKind kind = found ? system.facts(*found).kind : EntryKind::missing;
        if (kind != (last ? EntryKind::regular : EntryKind::directory)) {
            return {std::nullopt, std::string(kind == EntryKind::missing ? "no " : "no real ") +
                                      (last ? "file " : "directory ") + std::string(names[at]) +
                                      " in " + directory};
        }
        directory = std::move(*found);
    }
    return {directory, {}};
}

}  // namespace quillbox::stages
