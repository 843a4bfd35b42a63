#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/work_files.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// What a retry needs to know of the upload beyond the kept files.
struct UploadRecord {
    std::string dos_path;
    std::string node_id;
    // The log word of what became of FILE_ID.DIZ; "not-looked-for" when the upload has not
    // been looked at yet, so that a retry takes it from the upload then.
    std::string file_id;
    // The caller name as DOOR.SYS gave it, and why the set was kept, as the run that kept it
    // last ended; "-" until then, and in a record written before they were kept.
    std::string caller = "-";
    std::string reason = "-";
};

// One upload's kept set: a directory of its own, outside the node work directories and
// readable by the board's user only, that holds what a retry needs to list the upload with the
// same description and caller: its DESC.SDI, its FILE_ID.DIZ and the first ten lines of its
// DOOR.SYS. It goes once the upload is listed.
class KeptSet {
  public:
    // The names of the files a kept set holds.
    static constexpr std::string_view desc_sdi = board::desc_sdi;
    static constexpr std::string_view file_id_diz = board::file_id_diz;
    static constexpr std::string_view door_sys = board::drop_file;
    // The record of the upload, which makes a directory a kept set.
    static constexpr std::string_view upload_file = "UPLOAD";
    // The directory in the kept sets' own where the sets of refused uploads are kept apart, so
    // that nothing retries one by mistake.
    static constexpr std::string_view refused_directory_name = "REFUSED";
    // A set is made and filled under its name with this added, and counts as a set only once
    // it is renamed to its name: a directory of the root whose name ends so is one a run was
    // killed while making. No retry takes it, nothing lists it as kept, and the next run on its
    // node removes it.
    static constexpr std::string_view half_made_suffix = ".NEW";

    // A new kept set in the root directory, named after the node and the time, made under its
    // half-made name until complete() gives it its own.
    static KeptSet make(System& system, const std::string& root, const UploadRecord& upload);
    // The refused sets' directory in the kept sets' root, found ignoring letter case as the
    // board's other names are, and made when missing.
    static std::string refused_sets(System& system, const std::string& root);
    // The kept set in that directory; nothing when it is gone, is none or is half made.
    static std::optional<KeptSet> find(System& system, const std::string& directory);
    // Removes the half-made sets of the node that runs left in the root; the uploads they
    // were made for, as far as they recorded them.
    static std::vector<UploadRecord> remove_half_made(System& system, const std::string& root,
                                                      const std::string& node_id);

    // Where the set is now: its half-made name until it is complete.
    const std::string& directory() const { return directory_; }
    // The set holds all a retry needs: it takes its own name, and counts from now on.
    void complete();
    bool is_complete() const { return !directory_.ends_with(half_made_suffix); }
    const UploadRecord& upload() const { return upload_; }
    void record_file_id(std::string_view word);
    // What the run that ends with the set kept knows of the caller and why it ends so.
    void record_ending(std::string_view caller, std::string_view reason);

    // Writes one of the set's files, and reads it back; nothing when the set holds none. A file
    // this object stored is known without asking the system: the set is private and its node
    // locked, so nothing else writes it. While the set is half made a new file is created in
    // place, since nothing reads a half-made set; once complete, a file is replaced whole.
    void store(std::string_view name, std::string_view bytes);
    std::optional<std::string> stored(std::string_view name) const;
    // The upload's FILE_ID.DIZ, which a retry takes from the set only once record_file_id, which
    // comes after it, says it was taken: a new one is written in place even in a complete set.
    void store_file_id(std::string_view bytes);
    // Where the second stage reports what became of the upload.
    std::string report_path() const;
    // What the second stage reported; nothing when it reported nothing (yet).
    std::optional<std::string> report();
    // Removes the report a run before this one left, so that only this run's is read; a set
    // this run made holds none.
    void clear_report();
    // True once the upload was listed, for a kept set that could not be removed then.
    bool listed() const;
    // The upload is listed: the set is marked so, and a retry of it refuses from then on.
    void mark_listed();
    // Removes the set of a listed upload, once the log line that says so is on the disk.
    void remove();
    // Why the upload was refused; nothing for a set that a retry can list.
    std::optional<std::string> refusal() const;
    // The upload is refused: the set is marked so, and then moved into the refused sets'
    // directory, so that a set caught half moved is refused wherever it stands. A set marked
    // refused already stays where it is.
    void refuse(const std::string& refused_sets_directory, std::string_view reason);

  private:
    KeptSet(System& system, std::string directory, UploadRecord upload);
    void save_upload();

    System* system_;
    std::string directory_;
    UploadRecord upload_;
    // Made by this run: it holds nothing but what this object put there, and the report.
    bool made_here_ = false;
    // The files this object stored, with their bytes.
    std::map<std::string, std::string, std::less<>> known_;
    bool report_read_ = false;
};

}  // namespace quillbox::stages
