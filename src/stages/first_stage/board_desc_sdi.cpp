#include "stages/first_stage/board_desc_sdi.hpp"

#include <utility>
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

std::optional<BoardDescSdi> find_board_desc_sdi(System& system, const std::string& node_directory,
                                                const std::string& left_files_record,
                                                const std::string& waiting_files_record) {
    const std::optional<FoundEntry> entry =
        DirectoryNames(system, node_directory).find_dos_entry(board::desc_sdi);
    if (!entry || entry->facts.kind != EntryKind::regular) {
        return std::nullopt;
    }
    const std::string name = entry->path.substr(node_directory.size() + 1);
    std::vector<LeftFile> left_files = recorded_left_files(system, left_files_record);
    // Read once: the bytes read whole tell its fingerprint as reading it again would. One that
    // cannot be read is told by size and time, and may be a recorded one that stays.
    std::optional<std::string> bytes;
    try {
        bytes = system.read(entry->path, largest_desc_sdi);
    } catch (const SystemFailure&) {
    }
    const std::optional<LeftFile> file = bytes && bytes->size() == entry->facts.size
                                             ? fingerprint_of(name, entry->facts, *bytes)
                                             : fingerprint(system, node_directory, name);
    if (is_recorded(left_files, file) ||
        is_recorded(recorded_left_files(system, waiting_files_record), file)) {
        return std::nullopt;
    }
    if (!bytes) {
        bytes = system.read(entry->path, largest_desc_sdi);
    }
    return BoardDescSdi{entry->path, name, std::move(*bytes), file, std::move(left_files)};
}

Check take_board_desc_sdi(System& system, Report& report, const std::string& node_directory,
                          const std::string& left_files_record,
                          const std::string& waiting_files_record,
                          std::optional<KeptSet>& upload_set, const KeptSetToMake& to_make,
                          TakenFromNode& taken) {
    try {
        const std::optional<BoardDescSdi> board_desc_sdi =
            find_board_desc_sdi(system, node_directory, left_files_record, waiting_files_record);
        if (!board_desc_sdi) {
            return std::nullopt;
        }
        // The set, which names the upload, is made first, then the file is recorded: should
        // this run be killed before the file is out of the node, the next run on it knows the
        // file for this upload's, and a run of this upload again takes it. Once it is out, the
        // record is as it was.
        if (!upload_set) {
            upload_set = make_upload_set(system, to_make);
        }
        const std::vector<LeftFile>& recorded = board_desc_sdi->left_files;
        if (board_desc_sdi->fingerprint) {
            std::vector<LeftFile> with_it = recorded;
            with_it.push_back(*board_desc_sdi->fingerprint);
            system.write(left_files_record, format_left_files(with_it));
        }
        upload_set->store(KeptSet::desc_sdi, board_desc_sdi->bytes);
        taken.desc_sdi = board_desc_sdi->bytes;
        // Complete before the DESC.SDI leaves the node, so that a kill from then on leaves a
        // set a retry lists the upload from. The run goes on with what was read of DOOR.SYS,
        // and stops on it then.
        const Step<DropFileRead>& drop_file =
            taken.drop_file.emplace(read_drop_file(system, report, node_directory, std::nullopt));
        if (drop_file) {
            upload_set->store(KeptSet::door_sys, drop_file->drop_file.first_lines());
        }
        complete_upload_set(report, *upload_set);
        try {
            system.remove(board_desc_sdi->path);
        } catch (const SystemFailure& failure) {
            report.note(failure.what());
            return std::nullopt;
        }
        if (recorded.empty()) {
            system.remove(left_files_record);
        } else {
            system.write(left_files_record, format_left_files(recorded));
        }
    } catch (const SystemFailure& failure) {
        return stop("cannot take the board's DESC.SDI into this upload's kept set: " +
                    std::string(failure.what()));
    }
    return std::nullopt;
}

}  // namespace quillbox::stages
