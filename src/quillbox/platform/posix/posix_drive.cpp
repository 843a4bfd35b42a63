#include "quillbox/platform/posix/posix_drive.hpp"

#include <cerrno>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>

#include "board/default_drive.hpp"
#include "board/name_match.hpp"
#include "os/posix/descriptor.hpp"

namespace quillbox {

namespace {

// A directory on the way is only looked into, so searching it must be allowed, as for any path,
// but reading it need not be.
constexpr int walk_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Opens the directory called name in parent, never through a symbolic link: a link on the way, or
// a name that is no directory, is a directory that is not there.
os::Descriptor open_directory(int parent, const std::string& name, PosixOperation operation,
                              ErrorCode missing_directory) {
    int directory = ::openat(parent, name.c_str(), walk_flags | O_NOFOLLOW);
    if (directory < 0 && errno == ENOENT) {
        const auto match = find_ignoring_case(parent, name, operation);
        if (!match) {
            throw RaisedError(missing_directory);
        }
        directory = ::openat(parent, match->c_str(), walk_flags | O_NOFOLLOW);
    }
    if (directory < 0) {
        if (errno == ENOTDIR || errno == ELOOP) {
            throw RaisedError(missing_directory);
        }
        raise_errno(operation);
    }
    return os::Descriptor(directory);
}

}  // namespace

std::optional<std::string> find_ignoring_case(int directory, const std::string& name,
                                              PosixOperation operation) {
    // The walk's descriptor allows lookups only; listing needs the directory opened for reading.
    const os::Descriptor readable(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.get() < 0) {
        raise_errno(operation);
    }
    // The entries are read in blocks straight from the descriptor: a directory stream would
    // first ask for its status and set its flags, two more round trips on a network share.
    alignas(dirent64) char block[32 * 1024];
    board::NameMatch match(name);
    for (;;) {
        const ssize_t count = ::getdents64(readable.get(), block, sizeof block);
        if (count < 0) {
            raise_errno(operation);
        }
        if (count == 0) {
            return match.chosen();
        }
        for (ssize_t at = 0; at < count;) {
            const auto* entry = reinterpret_cast<const dirent64*>(block + at);
            match.consider(entry->d_name);
            at += entry->d_reclen;
        }
    }
}

std::optional<DirectoryEntry> find_entry(int directory, const std::string& name,
                                         PosixOperation operation) {
    struct stat status {};
    if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return DirectoryEntry{name, status};
    }
    if (errno != ENOENT) {
        raise_errno(operation);
    }
    auto match = find_ignoring_case(directory, name, operation);
    if (!match) {
        return std::nullopt;
    }
    if (::fstatat(directory, match->c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        raise_errno(operation);
    }
    return DirectoryEntry{std::move(*match), status};
}

const char* PosixDrive::root_path() {
    const char* drive = std::getenv(board::drive_variable);
    return drive != nullptr && *drive != '\0' ? drive : board::default_drive;
}

// The drive is where the walk starts: it is the one place a symbolic link is followed.
int PosixDrive::root(PosixOperation operation) {
    if (root_.get() < 0) {
        root_ = os::Descriptor(::open(root_path(), walk_flags));
        if (root_.get() < 0) {
            raise_errno(operation);
        }
    }
    return root_.get();
}

int PosixDrive::directory_of(const DosPath& path, PosixOperation operation,
                             ErrorCode missing_directory) {
    int directory = root(operation);
    if (path.names.empty()) {
        // The drive's root directory itself, and a directory is no work file.
        throw RaisedError(error_code::path_file_access_error);
    }
    const std::size_t depth = path.names.size() - 1;
    std::size_t kept = 0;
    while (kept < held_.size() && kept < depth && held_[kept].name == path.names[kept]) {
        directory = held_[kept++].descriptor.get();
    }
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(kept), held_.end());
    for (std::size_t i = kept; i < depth; ++i) {
        os::Descriptor next =
            open_directory(directory, path.names[i], operation, missing_directory);
        directory = next.get();
        held_.push_back(HeldDirectory{path.names[i], std::move(next)});
    }
    return directory;
}

}  // namespace quillbox
