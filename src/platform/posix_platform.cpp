#include "platform/posix_platform.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "errors/raised_error.hpp"
#include "platform/ascii_case.hpp"
#include "platform/posix_error_codes.hpp"

namespace quillbox {

namespace {

[[noreturn]] void raise_errno(PosixOperation operation) {
    throw RaisedError(code_for(operation, errno));
}

// DOS sees a file as read-only when nobody may write it. Root passes any permission check, so
// the mode is read here instead of leaving the refusal to the system.
bool is_read_only(const struct stat& status) {
    return (status.st_mode & 0222) == 0;
}

// The drive directory without trailing slashes, so the root directory is "".
std::string host_drive() {
    const char* variable = std::getenv("QUILLBOX_DRIVE");
    std::string drive = variable != nullptr ? variable : "";
    while (!drive.empty() && drive.back() == '/') {
        drive.pop_back();
    }
    return drive;
}

std::string directory_text(const std::string& directory) {
    return directory.empty() ? std::string("/") : directory;
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// The entry of directory that equals name ignoring case; when several do, the first in byte
// order, so the choice does not depend on the order the file system lists them in.
std::optional<std::string> find_ignoring_case(const std::string& directory, const std::string& name,
                                              PosixOperation operation) {
    const std::unique_ptr<DIR, DirectoryCloser> listing(
        ::opendir(directory_text(directory).c_str()));
    if (!listing) {
        raise_errno(operation);
    }
    std::optional<std::string> found;
    errno = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string candidate = entry->d_name;
        if (same_ignoring_case(candidate, name) && (!found || candidate < *found)) {
            found = candidate;
        }
    }
    if (errno != 0) {
        raise_errno(operation);
    }
    return found;
}

// Where a DOS path lives on the host; status is empty when the last name does not exist yet.
struct HostFile {
    std::string path;
    std::optional<struct stat> status;
};

// Every name but the last must be a real directory: following a symbolic link on the way could
// lead outside the drive. A missing directory on the way raises missing_directory.
HostFile resolve(const std::string& drive, const DosPath& path, PosixOperation operation,
                 ErrorCode missing_directory = error_code::path_not_found) {
    std::string directory = drive;
    for (std::size_t i = 0; i < path.names.size(); ++i) {
        const bool last = i + 1 == path.names.size();
        std::string candidate = directory + '/' + path.names[i];
        struct stat status {};
        if (::lstat(candidate.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                raise_errno(operation);
            }
            const auto match = find_ignoring_case(directory, path.names[i], operation);
            if (!match) {
                if (last) {
                    return {candidate, std::nullopt};
                }
                throw RaisedError(missing_directory);
            }
            candidate = directory + '/' + *match;
            if (::lstat(candidate.c_str(), &status) != 0) {
                raise_errno(operation);
            }
        }
        if (last) {
            return {candidate, status};
        }
        if (!S_ISDIR(status.st_mode)) {
            throw RaisedError(missing_directory);
        }
        directory = std::move(candidate);
    }
    // No names at all: the drive's root directory itself.
    struct stat status {};
    if (::lstat(directory_text(directory).c_str(), &status) != 0) {
        raise_errno(operation);
    }
    return {directory_text(directory), status};
}

// Files are opened without blocking so that a FIFO or device cannot hang the program; only a
// regular file is kept, and it is then switched back to ordinary blocking I/O.
FileHandle keep_if_regular(int handle, PosixOperation operation) {
    struct stat status {};
    if (::fstat(handle, &status) != 0) {
        const int error = errno;
        ::close(handle);
        throw RaisedError(code_for(operation, error));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(handle);
        throw RaisedError(error_code::path_file_access_error);
    }
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(handle);
        throw RaisedError(code_for(operation, error));
    }
    return handle;
}

FileHandle open_for_read(const std::string& drive, const DosPath& path) {
    constexpr auto operation = PosixOperation::open_for_reading;
    const HostFile file = resolve(drive, path, operation);
    const int handle = ::open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) {
        raise_errno(operation);
    }
    return keep_if_regular(handle, operation);
}

FileHandle open_for_write(const std::string& drive, const DosPath& path) {
    constexpr auto operation = PosixOperation::open_for_writing;
    const HostFile file = resolve(drive, path, operation);
    // Truncating happens on open, so anything that must not be written is refused beforehand;
    // O_NOFOLLOW still guards against a symbolic link appearing in between.
    if (file.status && (!S_ISREG(file.status->st_mode) || is_read_only(*file.status))) {
        throw RaisedError(error_code::path_file_access_error);
    }
    const int handle =
        ::open(file.path.c_str(),
               O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (handle < 0) {
        raise_errno(operation);
    }
    return keep_if_regular(handle, operation);
}

void write_all(int handle, std::string_view bytes, PosixOperation operation) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(handle, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            raise_errno(operation);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// A standard descriptor the program was started without would go to the next file it opens,
// and console output would land in that file. /dev/null opened for reading holds the place,
// so writing to the console still fails as it would have.
void hold_standard_descriptors() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int placeholder = ::open("/dev/null", O_RDONLY);
        if (placeholder >= 0 && placeholder != descriptor) {
            ::dup2(placeholder, descriptor);
            ::close(placeholder);
        }
    }
}

}  // namespace

// Nothing here may fail: the error trap is not armed yet, so even running out of memory could
// not be reported. The drive and the arguments are read when an operation needs them.
PosixPlatform::PosixPlatform(int argc, char** argv) : argc_(argc), argv_(argv) {
    // A reader that goes away must show up as a write error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    hold_standard_descriptors();
}

FileHandle PosixPlatform::open(const DosPath& path, OpenMode mode) {
    return mode == OpenMode::read ? open_for_read(host_drive(), path)
                                  : open_for_write(host_drive(), path);
}

std::size_t PosixPlatform::read(FileHandle handle, char* buffer, std::size_t size) {
    constexpr auto operation = PosixOperation::read;
    for (;;) {
        const ssize_t count = ::read(handle, buffer, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            raise_errno(operation);
        }
    }
}

void PosixPlatform::write(FileHandle handle, std::string_view bytes) {
    write_all(handle, bytes, PosixOperation::write_or_close);
}

// Linux releases the descriptor even when close fails, so it is never retried.
void PosixPlatform::close(FileHandle handle) {
    if (::close(handle) != 0) {
        raise_errno(PosixOperation::write_or_close);
    }
}

void PosixPlatform::remove(const DosPath& path) {
    constexpr auto operation = PosixOperation::remove;
    // Deleting reports a missing directory on the way like a missing file.
    const HostFile file = resolve(host_drive(), path, operation, error_code::file_not_found);
    // unlink already refuses a directory; the read-only attribute is the program's own rule.
    if (file.status && S_ISREG(file.status->st_mode) && is_read_only(*file.status)) {
        throw RaisedError(error_code::path_file_access_error);
    }
    if (::unlink(file.path.c_str()) != 0) {
        raise_errno(operation);
    }
}

std::vector<std::string> PosixPlatform::environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

std::string PosixPlatform::command_tail() {
    std::string tail;
    for (int i = 1; i < argc_; ++i) {
        if (i > 1) {
            tail += ' ';
        }
        tail += argv_[i];
    }
    return tail;
}

void PosixPlatform::run_interpreter(const std::optional<std::string>& comspec,
                                    std::string_view command) {
    constexpr auto operation = PosixOperation::start_interpreter;
    std::string program =
        comspec ? *comspec : resolve(host_drive(), DosPath{{"COMMAND.COM"}}, operation).path;
    if (program.empty()) {
        throw RaisedError(error_code::illegal_function_call);
    }
    std::string switch_text = "/C";
    std::string command_text(command);
    char* arguments[] = {program.data(), switch_text.data(), command_text.data(), nullptr};

    // Ignoring SIGPIPE would otherwise carry over into the interpreter and what it runs.
    posix_spawnattr_t attributes;
    if (const int error = ::posix_spawnattr_init(&attributes); error != 0) {
        throw RaisedError(code_for(operation, error));
    }
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const int error =
        ::posix_spawn(&child, program.c_str(), nullptr, &attributes, arguments, environ);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        throw RaisedError(code_for(operation, error));
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void PosixPlatform::console_write(std::string_view bytes) {
    write_all(STDOUT_FILENO, bytes, PosixOperation::console_write);
}

bool PosixPlatform::console_is_interactive() {
    return ::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0;
}

// A key press ends the wait; the terminal settings are put back whatever happened.
void PosixPlatform::wait_for_key() {
    termios saved{};
    const bool changed = [&saved] {
        if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
            return false;
        }
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        return ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }();
    char key = 0;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    if (changed) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
}

}  // namespace quillbox
