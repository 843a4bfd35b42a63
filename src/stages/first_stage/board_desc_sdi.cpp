#include "stages/first_stage/board_desc_sdi.hpp"

#include <vector>

#include "board/work_files.hpp"
#include "stages/first_stage/board_files.hpp"
#include "stages/kept_sets/leftovers.hpp"
#include "stages/upload_location.hpp"

namespace quillbox::stages {

namespace {

std::vector<LeftFile> recorded_left_files(System& system, const std::string& record) {
    if (system.facts(record).kind == EntryKind::missing) {
        return {};
    }
    return parse_left_files(system.read(record, 1024 * 1024));
}

bool is_recorded(const std::vector<LeftFile>& recorded, const std::optional<LeftFile>& file) {
    for (const LeftFile& left : recorded) {
        if (file && left == *file) {
            return true;
        }
    }
    return false;
}

}  // namespace

Check take_board_desc_sdi(System& system, Report& report, const std::string& node_directory,
                          const std::string& left_files_record, std::optional<KeptSet>& upload_set,
                          const KeptSetToMake& to_make) {
    try {
        const std::optional<FoundEntry> entry =
            DirectoryNames(system, node_directory).find_dos_entry(board::desc_sdi);
        if (!entry || entry->facts.kind != EntryKind::regular) {
            return std::nullopt;
        }
        const std::string& found = entry->path;
        const std::string name = found.substr(node_directory.size() + 1);
        std::vector<LeftFile> recorded = recorded_left_files(system, left_files_record);
        if (is_recorded(recorded, fingerprint(system, node_directory, name))) {
            return std::nullopt;
        }
        const std::string bytes = system.read(found, largest_desc_sdi);
        if (!upload_set) {
            upload_set = make_upload_set(system, report, to_make);
        }
        upload_set->store(KeptSet::desc_sdi, bytes);
        try {
            system.remove(found);
        } catch (const SystemFailure& failure) {
            report.note(failure.what());
            if (std::optional<LeftFile> left = fingerprint(system, node_directory, name)) {
                recorded.push_back(std::move(*left));
            }
            system.write(left_files_record, format_left_files(recorded));
        }
    } catch (const SystemFailure& failure) {
        return stop("cannot take the board's DESC.SDI into this upload's kept set: " +
                    std::string(failure.what()));
    }
    return std::nullopt;
}

}  // namespace quillbox::stages
