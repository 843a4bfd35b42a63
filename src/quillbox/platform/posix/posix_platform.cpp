#include "quillbox/platform/posix/posix_platform.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "os/posix/descriptor.hpp"
#include "os/posix/spawn.hpp"
#include "os/posix/whole_write.hpp"
#include "quillbox/errors/raised_error.hpp"
#include "quillbox/platform/interpreter_program.hpp"
#include "quillbox/platform/posix/posix_drive.hpp"
#include "quillbox/platform/posix/posix_error_codes.hpp"

namespace quillbox {

namespace {

// DOS sees a file as read-only when nobody may write it. Root passes any permission check, so
// the mode is read here instead of leaving the refusal to the system.
bool is_read_only(const struct stat& status) {
    return (status.st_mode & 0222) == 0;
}

// Files are opened without blocking so that a FIFO or device cannot hang the program; only a
// regular file is kept, and a regular file takes no notice of O_NONBLOCK. Its size comes with it.
FileHandle keep_if_regular(os::Descriptor file, PosixOperation operation,
                           std::uint64_t* size = nullptr) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        raise_errno(operation);
    }
    if (!S_ISREG(status.st_mode)) {
        throw RaisedError(error_code::path_file_access_error);
    }
    if (size != nullptr) {
        *size = static_cast<std::uint64_t>(status.st_size);
    }
    return file.release();
}

// A work file that is a symbolic link is refused by O_NOFOLLOW (ELOOP).
constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
constexpr int write_flags = O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

FileHandle open_for_read(PosixDrive& drive, const DosPath& path, std::uint64_t& size) {
    constexpr auto operation = PosixOperation::open_for_reading;
    const int directory = drive.directory_of(path, operation);
    std::optional<std::string> match;
    const char* name = path.names.back().c_str();
    int file = ::openat(directory, name, read_flags);
    if (file < 0 && errno == ENOENT) {
        match = find_ignoring_case(directory, path.names.back(), operation);
        if (!match) {
            throw RaisedError(error_code::file_not_found);
        }
        name = match->c_str();
        file = ::openat(directory, name, read_flags);
    }
    if (file < 0) {
        // A socket, or a device whose driver is missing, cannot even be opened; it is still
        // refused as what it is, no work file.
        const int error = errno;
        struct stat status {};
        if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(status.st_mode)) {
            throw RaisedError(error_code::path_file_access_error);
        }
        throw RaisedError(code_for(operation, error));
    }
    return keep_if_regular(os::Descriptor(file), operation, &size);
}

FileHandle open_for_write(PosixDrive& drive, const DosPath& path) {
    constexpr auto operation = PosixOperation::open_for_writing;
    const int directory = drive.directory_of(path, operation);
    const auto entry = find_entry(directory, path.names.back(), operation);
    // Truncating happens on open, so anything that must not be written is refused beforehand;
    // O_NOFOLLOW still guards against a symbolic link appearing in between.
    if (entry && (!S_ISREG(entry->status.st_mode) || is_read_only(entry->status))) {
        throw RaisedError(error_code::path_file_access_error);
    }
    const std::string& name = entry ? entry->name : path.names.back();
    const int file = ::openat(directory, name.c_str(), write_flags, 0666);
    if (file < 0) {
        raise_errno(operation);
    }
    return keep_if_regular(os::Descriptor(file), operation);
}

// The default interpreter in the drive's root, as a path from the drive's own directory, since
// it is started by name: only a regular file is started, so a link there is never followed.
std::string interpreter_on_drive(PosixDrive& drive) {
    constexpr auto operation = PosixOperation::start_interpreter;
    const auto entry =
        find_entry(drive.root(operation), std::string(default_interpreter), operation);
    if (!entry || !S_ISREG(entry->status.st_mode)) {
        throw RaisedError(error_code::illegal_function_call);
    }
    std::string program = PosixDrive::root_path();
    while (!program.empty() && program.back() == '/') {
        program.pop_back();
    }
    program += '/';
    program += entry->name;
    return program;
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
    os::ignore_in_this_program(SIGPIPE);
    hold_standard_descriptors();
}

FileHandle PosixPlatform::open(const DosPath& path, OpenMode mode) {
    if (mode == OpenMode::write) {
        return open_for_write(drive_, path);
    }
    std::uint64_t size = 0;
    const FileHandle file = open_for_read(drive_, path, size);
    reading_ = file;
    left_to_read_ = size;
    return file;
}

std::size_t PosixPlatform::read(FileHandle handle, char* buffer, std::size_t size) {
    constexpr auto operation = PosixOperation::read;
    const bool sized = handle == reading_;
    // Once the size the file had when it was opened is read, asking the system for more would
    // only bring its end: one round trip less on a network share for every file read.
    if (sized && left_to_read_ == 0) {
        return 0;
    }
    for (;;) {
        const ssize_t count = ::read(handle, buffer, size);
        if (count >= 0) {
            if (sized) {
                const auto got = static_cast<std::uint64_t>(count);
                left_to_read_ = count == 0 ? 0 : left_to_read_ - std::min(got, left_to_read_);
            }
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            raise_errno(operation);
        }
    }
}

void PosixPlatform::write(FileHandle handle, std::string_view bytes) {
    if (const int error = os::write_all(handle, bytes)) {
        throw RaisedError(code_for(PosixOperation::write_or_close, error));
    }
}

// Linux releases the descriptor even when close fails, so it is never retried.
void PosixPlatform::close(FileHandle handle) {
    if (handle == reading_) {
        reading_ = -1;
    }
    if (os::Descriptor(handle).close() != 0) {
        raise_errno(PosixOperation::write_or_close);
    }
}

void PosixPlatform::remove(const DosPath& path) {
    constexpr auto operation = PosixOperation::remove;
    // Deleting reports a missing directory on the way like a missing file.
    const int directory = drive_.directory_of(path, operation, error_code::file_not_found);
    const auto entry = find_entry(directory, path.names.back(), operation);
    if (!entry) {
        throw RaisedError(error_code::file_not_found);
    }
    // unlinkat refuses a directory and removes a link, not its target; the read-only attribute
    // is the program's own rule.
    if (S_ISREG(entry->status.st_mode) && is_read_only(entry->status)) {
        throw RaisedError(error_code::path_file_access_error);
    }
    if (::unlinkat(directory, entry->name.c_str(), 0) != 0) {
        raise_errno(operation);
    }
}

void PosixPlatform::visit_environment(EnvironmentVisitor visitor) {
    visitor(environ);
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
    const auto named = interpreter_named_by(comspec);
    std::string program = named ? std::string(*named) : interpreter_on_drive(drive_);
    std::string switch_text = "/C";
    std::string command_text(command);
    char* arguments[] = {program.data(), switch_text.data(), command_text.data(), nullptr};

    // The interpreter sees the signals as this program was given them: SIGPIPE, which this
    // program ignores for itself, goes back to its default unless it came ignored already, and
    // nothing else was changed, so nothing else is set.
    const os::Spawned started = os::spawn(program.c_str(), arguments, environ,
                                          {.default_signals = &os::signals_set_aside()});
    if (started.error != 0) {
        throw RaisedError(code_for(operation, started.error));
    }
    // The interpreter is always waited for, so it never runs on while the work files are
    // deleted; a wait that cannot be made is a start that failed.
    while (::waitpid(started.child, nullptr, 0) < 0) {
        if (errno != EINTR) {
            raise_errno(operation);
        }
    }
}

void PosixPlatform::console_write(std::string_view bytes) {
    if (const int error = os::write_all(STDOUT_FILENO, bytes)) {
        throw RaisedError(code_for(PosixOperation::console_write, error));
    }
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
