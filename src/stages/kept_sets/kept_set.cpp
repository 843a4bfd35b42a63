#include "stages/kept_sets/kept_set.hpp"

#include <utility>

namespace quillbox::stages {

namespace {

constexpr std::string_view upload_file = "UPLOAD";
constexpr std::string_view report_file = "REPORT";
constexpr std::string_view listed_file = "LISTED";
// A kept file is the board's or the upload's: FILE_ID.DIZ is at most 64 KiB, DESC.SDI and ten
// lines of DOOR.SYS a few hundred bytes.
constexpr std::size_t largest_kept_file = 1024 * 1024;

// "2026-12-24T12:00:00+0000" as "20261224-120000": the part of a name that orders the sets.
std::string time_in_name(std::string_view time) {
    std::string digits;
    for (const char c : time.substr(0, 19)) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
        if (c == 'T') {
            digits += '-';
        }
    }
    return digits;
}

std::optional<UploadRecord> parse_upload(std::string_view text) {
    UploadRecord upload;
    std::string* const fields[] = {&upload.dos_path, &upload.node_id, &upload.file_id};
    for (std::string* field : fields) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        *field = std::string(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return upload;
}

}  // namespace

KeptSet::KeptSet(System& system, std::string directory, UploadRecord upload)
    : system_(&system), directory_(std::move(directory)), upload_(std::move(upload)) {}

KeptSet KeptSet::make(System& system, const std::string& root, const UploadRecord& upload) {
    const std::string stem =
        system.join(root, "NODE" + upload.node_id + "-" + time_in_name(system.local_time()));
    std::string directory = stem;
    const auto taken = [&system](const std::string& name) {
        return system.facts(name).kind != EntryKind::missing ||
               system.facts(name + std::string(half_made_suffix)).kind != EntryKind::missing;
    };
    for (int number = 2; taken(directory); ++number) {
        directory = stem + "-" + std::to_string(number);
    }
    directory += half_made_suffix;
    system.make_private_directory(directory);
    KeptSet set(system, std::move(directory), upload);
    set.save_upload();
    return set;
}

std::optional<KeptSet> KeptSet::find(System& system, const std::string& directory) {
    if (directory.ends_with(half_made_suffix) ||
        system.facts(directory).kind != EntryKind::directory) {
        return std::nullopt;
    }
    const std::string record = system.join(directory, upload_file);
    if (system.facts(record).kind != EntryKind::regular) {
        return std::nullopt;
    }
    std::optional<UploadRecord> upload = parse_upload(system.read(record, largest_kept_file));
    if (!upload) {
        return std::nullopt;
    }
    return KeptSet(system, directory, std::move(*upload));
}

std::vector<UploadRecord> KeptSet::remove_half_made(System& system, const std::string& root,
                                                    const std::string& node_id) {
    std::vector<UploadRecord> removed;
    const std::string prefix = "NODE" + node_id + "-";
    for (const std::string& name : system.list(root)) {
        const std::string path = system.join(root, name);
        if (!name.starts_with(prefix) || !name.ends_with(half_made_suffix) ||
            system.facts(path).kind != EntryKind::directory) {
            continue;
        }
        const std::string record = system.join(path, upload_file);
        if (system.facts(record).kind == EntryKind::regular) {
            if (std::optional<UploadRecord> upload =
                    parse_upload(system.read(record, largest_kept_file))) {
                removed.push_back(std::move(*upload));
            }
        }
        for (const std::string& file : system.list(path)) {
            system.remove(system.join(path, file));
        }
        system.remove_directory(path);
    }
    return removed;
}

void KeptSet::complete() {
    if (is_complete()) {
        return;
    }
    std::string own = directory_.substr(0, directory_.size() - half_made_suffix.size());
    system_->rename(directory_, own);
    directory_ = std::move(own);
}

void KeptSet::save_upload() {
    system_->write(system_->join(directory_, upload_file),
                   upload_.dos_path + "\n" + upload_.node_id + "\n" + upload_.file_id + "\n");
}

void KeptSet::record_file_id(std::string_view word) {
    upload_.file_id = std::string(word);
    save_upload();
}

void KeptSet::store(std::string_view name, std::string_view bytes) {
    system_->write(system_->join(directory_, name), bytes);
}

std::optional<std::string> KeptSet::stored(std::string_view name) const {
    const std::string path = system_->join(directory_, name);
    if (system_->facts(path).kind != EntryKind::regular) {
        return std::nullopt;
    }
    return system_->read(path, largest_kept_file);
}

std::string KeptSet::report_path() const {
    return system_->join(directory_, report_file);
}

bool KeptSet::listed() const {
    return system_->facts(system_->join(directory_, listed_file)).kind != EntryKind::missing;
}

void KeptSet::mark_listed() {
    system_->write(system_->join(directory_, listed_file), "");
}

void KeptSet::remove() {
    for (const std::string& name : system_->list(directory_)) {
        if (name != listed_file) {
            system_->remove(system_->join(directory_, name));
        }
    }
    system_->remove(system_->join(directory_, listed_file));
    system_->remove_directory(directory_);
}

}  // namespace quillbox::stages
