/*
 * Answers questions about files, finds programs and runs one to its end. find_on_path tries
 * search_path's directories in order and takes the first executable regular file. Failures come
 * back as false, nothing or a start_error, not as exceptions of their own; a ProgramEnd's status
 * means something only when its start_error is 0.
 */
#include "os/posix/programs.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/posix/spawn.hpp"

namespace quillbox::os {

bool is_regular_file(const std::string& path) {
    struct stat status {};
    // stat follows links, so a link to a regular file counts as one.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool is_program_file(const std::string& path) {
    // A directory that may be searched also passes X_OK, so the file's kind is checked first.
    return is_regular_file(path) && ::access(path.c_str(), X_OK) == 0;
}

bool is_same_file(const std::string& one, const std::string& other) {
    struct stat first {};
    struct stat second {};
    // An inode number is unique only within its device, so both must match. Two paths to one file,
    // by link or otherwise, are the same; a missing file is the same as nothing.
    return ::stat(one.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::vector<std::string> search_path() {
    const char* path = std::getenv("PATH");
    std::vector<std::string> directories;
    if (path == nullptr) {
        return directories;
    }
    const std::string_view list = path;
    for (std::size_t start = 0;;) {
        const std::size_t colon = list.find(':', start);
        const std::string_view entry = list.substr(start, colon - start);
        // An empty entry means the current directory: "/usr/bin::/bin" gives "/usr/bin", "." and
        // "/bin". A PATH set to nothing therefore gives ".", while an unset one gives no
        // directory.
        directories.emplace_back(entry.empty() ? "." : entry);
        if (colon == std::string_view::npos) {
            return directories;
        }
        start = colon + 1;
    }
}

std::optional<std::string> find_on_path(std::string_view name) {
    for (const std::string& directory : search_path()) {
        std::string candidate = directory + "/" + std::string(name);
        if (is_program_file(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> own_directory() {
    // The kernel gives this program's file by its full path, every link on the way followed.
    std::string program(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", program.data(), program.size());
        if (length < 0) {
            return std::nullopt;
        }
        // readlink cuts a long path without an error and adds no NUL. A result that fills the
        // buffer may have been cut, so it is read again with twice the room, 512 after 256.
        if (static_cast<std::size_t>(length) < program.size()) {
            program.resize(static_cast<std::size_t>(length));
            break;
        }
        program.resize(2 * program.size());
    }
    const std::size_t slash = program.rfind('/');
    // For a program right under the root the slash itself is kept, giving "/" and not an empty
    // directory.
    program.resize(slash == 0 ? 1 : slash);
    return program;
}

ProgramEnd run_to_end(const std::string& program, const std::vector<std::string>& arguments) {
    // The argument vector needs writable characters, so it points into this copy and not into the
    // caller's strings.
    std::vector<std::string> texts = arguments;
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    // Started with SIGCHLD ignored, this program would have its child reaped unseen.
    ::signal(SIGCHLD, SIG_DFL);
    const Spawned started = spawn(program.c_str(), pointers.data(), environ, {});
    if (started.error != 0) {
        return ProgramEnd{.status = 0, .start_error = started.error};
    }
    int status = 0;
    while (::waitpid(started.child, &status, 0) < 0) {
        // A signal caught while waiting is no end of the child; the wait starts again.
        if (errno != EINTR) {
            return ProgramEnd{.status = 0, .start_error = errno};
        }
    }
    if (WIFSIGNALED(status)) {
        // A child killed by a signal has no exit code, so it gets the shell's form: signal 9 gives
        // 137.
        return ProgramEnd{.status = 128 + WTERMSIG(status), .start_error = 0};
    }
    return ProgramEnd{.status = WEXITSTATUS(status), .start_error = 0};
}

}  // namespace quillbox::os
