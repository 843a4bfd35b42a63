#include "stages/kept_sets/kept_set.hpp"

#include <utility>

#include "stages/kept_sets/set_name.hpp"
#include "stages/upload_location.hpp"

namespace quillbox::stages {

namespace {

constexpr std::string_view report_file = "REPORT";
constexpr std::string_view listed_file = "LISTED";
constexpr std::string_view refusal_file = "REFUSAL";
// A kept file is the board's or the upload's: FILE_ID.DIZ is at most 64 KiB, DESC.SDI and ten
// lines of DOOR.SYS a few hundred bytes.
constexpr std::size_t largest_kept_file = 1024 * 1024;

// A record line holds no line end: a control character shows as '?', as in the log line.
std::string one_line(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return line;
}

// The set's own name: the last name of its path, whichever separator the path was given with.
std::string_view name_of(std::string_view directory) {
    const std::size_t end = directory.find_last_not_of("/\\") + 1;
    directory = directory.substr(0, end);
    const std::size_t separator = directory.find_last_of("/\\");
    return separator == std::string_view::npos ? directory : directory.substr(separator + 1);
}

// The caller and the reason came later than the first three lines: a set kept before then
// has none.
std::optional<UploadRecord> parse_upload(std::string_view text) {
    UploadRecord upload;
    std::string* const fields[] = {&upload.dos_path, &upload.node_id, &upload.file_id,
                                   &upload.caller, &upload.reason};
    constexpr std::size_t required = 3;
    for (std::size_t at = 0; at < std::size(fields); ++at) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            return at < required ? std::nullopt : std::optional<UploadRecord>(upload);
        }
        *fields[at] = std::string(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return upload;
}

}  // namespace

KeptSet::KeptSet(System& system, std::string directory, UploadRecord upload)
    : system_(&system), directory_(std::move(directory)), upload_(std::move(upload)) {}

KeptSet KeptSet::make(System& system, const std::string& root, const UploadRecord& upload) {
    const std::string stem = system.join(root, set_name(upload.node_id, system.local_time()));
    std::string directory;
    // A name is taken when a set stands under it, or a set half made under it: that one tells by
    // the directory standing when it is made.
    for (int number = 1;; ++number) {
        const std::string name = number == 1 ? stem : stem + "-" + std::to_string(number);
        if (system.facts(name).kind != EntryKind::missing) {
            continue;
        }
        directory = name + std::string(half_made_suffix);
        try {
            system.make_private_directory(directory);
            break;
        } catch (const SystemFailure&) {
            if (system.facts(directory).kind == EntryKind::missing) {
                throw;
            }
        }
    }
    KeptSet set(system, std::move(directory), upload);
    set.made_here_ = true;
    set.save_upload();
    return set;
}

std::string KeptSet::refused_sets(System& system, const std::string& root) {
    const std::string directory = find_dos_name(system, root, refused_directory_name)
                                      .value_or(system.join(root, refused_directory_name));
    if (!make_shared_directory(system, directory)) {
        throw SystemFailure(directory + " is not a directory");
    }
    return directory;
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
    store(upload_file, upload_.dos_path + "\n" + upload_.node_id + "\n" + upload_.file_id + "\n" +
                           upload_.caller + "\n" + upload_.reason + "\n");
}

void KeptSet::record_file_id(std::string_view word) {
    upload_.file_id = std::string(word);
    save_upload();
}

void KeptSet::record_ending(std::string_view caller, std::string_view reason) {
    upload_.caller = one_line(caller);
    upload_.reason = one_line(reason);
    save_upload();
}

void KeptSet::store(std::string_view name, std::string_view bytes) {
    const auto known = known_.find(name);
    if (known != known_.end() && known->second == bytes) {
        return;
    }
    const std::string path = system_->join(directory_, name);
    // A half-made set is removed, never read, by the next run; the rename that completes it
    // makes all it holds whole at once.
    if (!is_complete() && made_here_ && known == known_.end()) {
        system_->create(path, bytes);
    } else {
        system_->write(path, bytes);
    }
    known_.insert_or_assign(std::string(name), std::string(bytes));
}

void KeptSet::store_file_id(std::string_view bytes) {
    if (made_here_ && !known_.contains(file_id_diz)) {
        system_->create(system_->join(directory_, file_id_diz), bytes);
        known_.insert_or_assign(std::string(file_id_diz), std::string(bytes));
        return;
    }
    store(file_id_diz, bytes);
}

std::optional<std::string> KeptSet::stored(std::string_view name) const {
    if (const auto known = known_.find(name); known != known_.end()) {
        return known->second;
    }
    if (made_here_) {
        return std::nullopt;
    }
    return system_->read_if_regular(system_->join(directory_, name), largest_kept_file);
}

std::string KeptSet::report_path() const {
    return system_->join(directory_, report_file);
}

std::optional<std::string> KeptSet::report() {
    std::optional<std::string> bytes = system_->read_if_regular(report_path(), 1024);
    report_read_ = report_read_ || bytes.has_value();
    return bytes;
}

void KeptSet::clear_report() {
    if (!made_here_) {
        system_->remove(report_path());
    }
}

bool KeptSet::listed() const {
    return system_->facts(system_->join(directory_, listed_file)).kind != EntryKind::missing;
}

// Its standing there is all the mark says: an empty file is whole once it is made.
void KeptSet::mark_listed() {
    system_->create(system_->join(directory_, listed_file), "");
}

void KeptSet::remove() {
    // The mark goes last, so that a set caught half removed still refuses a retry.
    const auto remove_listed_and_set = [this] {
        system_->remove(system_->join(directory_, listed_file));
        system_->remove_directory(directory_);
    };
    if (made_here_) {
        for (const auto& [name, bytes] : known_) {
            system_->remove(system_->join(directory_, name));
        }
        if (report_read_) {
            system_->remove(report_path());
        }
        try {
            remove_listed_and_set();
            return;
        } catch (const SystemFailure&) {
            // Something the second stage left beside its report, perhaps: looked for below.
        }
    }
    for (const std::string& name : system_->list(directory_)) {
        if (name != listed_file) {
            system_->remove(system_->join(directory_, name));
        }
    }
    remove_listed_and_set();
}

std::optional<std::string> KeptSet::refusal() const {
    std::optional<std::string> reason = stored(refusal_file);
    if (reason && reason->ends_with('\n')) {
        reason->pop_back();
    }
    return reason;
}

void KeptSet::refuse(const std::string& refused_sets_directory, std::string_view reason) {
    if (refusal()) {
        return;
    }
    store(refusal_file, std::string(reason) + "\n");
    // One rename takes the whole set apart, marked first: a move cut short leaves a refused set
    // where it was, never one a retry would list. A half-made one goes too, under its own name,
    // since no retry ever takes a refused set and the sysop sees what the run got to keep.
    std::string_view name = name_of(directory_);
    if (name.ends_with(half_made_suffix)) {
        name.remove_suffix(half_made_suffix.size());
    }
    const std::string stem = system_->join(refused_sets_directory, name);
    std::string moved = stem;
    for (int number = 2; system_->facts(moved).kind != EntryKind::missing; ++number) {
        moved = stem + "-" + std::to_string(number);
    }
    system_->rename(directory_, moved);
    directory_ = moved;
}

}  // namespace quillbox::stages
