#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "os/posix/descriptor.hpp"
#include "quillbox/errors/raised_error.hpp"
#include "quillbox/platform/dos_path.hpp"
#include "quillbox/platform/posix/posix_error_codes.hpp"

namespace quillbox {

// An existing entry of a directory, as it is there: a link is seen as the link.
struct DirectoryEntry {
    std::string name;
    struct stat status;
};

// The entry of directory that name stands for, by the board's rule (board::NameMatch); it is
// asked only once the name itself was not found.
std::optional<std::string> find_ignoring_case(int directory, const std::string& name,
                                              PosixOperation operation);

// The entry for name, matched exactly first and else ignoring case; nothing when there is none.
std::optional<DirectoryEntry> find_entry(int directory, const std::string& name,
                                         PosixOperation operation);

// The current drive: the directory named by QUILLBOX_DRIVE, or the root directory when that
// is unset or empty. Paths are walked from a descriptor of it one name at a time, never through
// a symbolic link, so that neither a link nor a rename during the walk leads out of the drive.
// Every work file lies in the same few directories, so the directories walked are held for the
// run instead of being walked again for each file.
class PosixDrive {
  public:
    // The drive as the environment names it.
    static const char* root_path();

    // The drive's root directory.
    int root(PosixOperation operation);
    // The directory that holds the path's last name. A missing directory on the way, or one
    // that is a link or no directory at all, raises missing_directory.
    int directory_of(const DosPath& path, PosixOperation operation,
                     ErrorCode missing_directory = error_code::path_not_found);

  private:
    struct HeldDirectory {
        // As the path names it, which is what a later path is compared with.
        std::string name;
        os::Descriptor descriptor;
    };

    os::Descriptor root_;
    // From the root down, each directory inside the one before it.
    std::vector<HeldDirectory> held_;
};

}  // namespace quillbox
