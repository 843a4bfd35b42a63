/*
 * Lays out host files for the tests and runs the built program as a child process. The file
 * helpers write and read raw bytes, so line ends, NULs and filler reach the program unchanged. A
 * run has two halves: start_program spawns the child with a pipe as its console and returns the
 * process id and the reading end, and finish drains that pipe, closes it and reaps the child. Each
 * started run therefore has to go through finish once. A failed start travels on as a run whose
 * fields are both -1.
 */
#include "quillbox/blackbox/blackbox_support.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

namespace blackbox {

namespace {

// The pointers lead into the strings themselves, so the vector has to outlive them and stay
// unchanged while they are in use. The null pointer at the end is what posix_spawn takes as the
// end of an argument or environment list.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // A failed open is caught here too, since writing to a stream that did not open leaves it in a
    // failed state.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> entries_of(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void make_executable(const fs::path& path) {
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

std::vector<std::string> split_at_nuls(const std::string& bytes) {
    std::vector<std::string> texts;
    std::size_t start = 0;
    // For the bytes a, NUL, NUL, b the search stops at 1 and 2, giving "a" and an empty text; b
    // has no NUL behind it and is dropped.
    for (std::size_t end = bytes.find('\0'); end != std::string::npos;
         end = bytes.find('\0', start)) {
        texts.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return texts;
}

std::string file_area_record(const std::string& path_text, unsigned path_length) {
    // The length byte sits at offset 31 and the text starts at 32. The text replaces as many
    // filler bytes as it has itself, so the record stays 303 bytes long for texts of up to 271
    // bytes.
    std::string record(303, '\xEE');
    record[31] = static_cast<char>(path_length);
    record.replace(32, path_text.size(), path_text);
    return record;
}

std::string door_sys_lines(const std::vector<std::string>& lines, const std::string& line_end) {
    std::string text;
    for (const auto& line : lines) {
        text += line + line_end;
    }
    return text;
}

std::string door_sys(const std::string& caller_name, const std::string& line_end) {
    std::vector<std::string> lines = first_nine_door_lines;
    lines.push_back(caller_name);
    lines.push_back("ANYTOWN, USA");
    lines.push_back("555-1212");
    return door_sys_lines(lines, line_end);
}

ScratchDirectory::ScratchDirectory() {
    // TMPDIR puts the drives elsewhere: on a network share, say.
    const char* const parent = std::getenv("TMPDIR");
    std::string pattern = std::string(parent != nullptr && *parent != '\0' ? parent : "/tmp") +
                          "/quillbox-blackbox-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so afterwards the pattern is the name of
    // the new directory.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // The overload that takes an error code keeps a failed removal from throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

StartedRun start_program(const std::vector<std::string>& words,
                         const std::map<std::string, std::string>& environment,
                         const fs::path& working_directory, Console console) {
    std::vector<std::string> argument_text = {QUILLBOX_BINARY};
    argument_text.insert(argument_text.end(), words.begin(), words.end());
    std::vector<std::string> environment_text;
    for (const auto& [name, value] : environment) {
        environment_text.push_back(name + "=" + value);
    }
    // Pointers are taken only once both lists are complete: a later push_back could move the
    // strings and leave the pointers dangling.
    std::vector<char*> arguments = pointers_to(argument_text);
    std::vector<char*> environment_entries = pointers_to(environment_text);

    // Close-on-exec keeps every other run started alongside from holding this console open.
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return {};
    }
    // With the reading end gone before the program starts, its first write to the console meets a
    // broken pipe. The -1 tells finish that there is nothing to read or close.
    if (console == Console::broken_pipe) {
        ::close(output[0]);
        output[0] = -1;
    }
    const std::string cwd = working_directory.string();
    // The child carries the actions out in the order they are added, so output[1] has to be copied
    // onto standard output before the closefrom closes the original.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (console == Console::none_open) {
        for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            ::posix_spawn_file_actions_addclose(&actions, standard);
        }
    } else {
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (console == Console::closed) {
        ::posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    } else if (console != Console::none_open) {
        ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    }
    // Whatever this test process was started with stays out of the program.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    ::posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    StartedRun run;
    // The error comes back as the return value, not in errno. Without spawn attributes the child
    // keeps the signals this process ignores, which the signal test relies on.
    const int error = ::posix_spawn(&run.process, arguments[0], &actions, nullptr, arguments.data(),
                                    environment_entries.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (error != 0) {
        if (output[0] >= 0) {
            ::close(output[0]);
        }
        ADD_FAILURE() << "posix_spawn: " << std::strerror(error);
        return {};
    }
    run.console = output[0];
    return run;
}

RunResult finish(const StartedRun& run) {
    RunResult result;
    // Without this return, waitpid would get -1 and wait for any child at all.
    if (run.process < 0) {
        return result;
    }
    char buffer[4096];
    // The pipe is drained before the wait, because a program blocked on a full pipe would not
    // exit. The end of file comes once no process holds a writing end, which is why start_program
    // closed its own.
    for (; run.console >= 0;) {
        const ssize_t count = ::read(run.console, buffer, sizeof buffer);
        if (count > 0) {
            result.console.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    if (run.console >= 0) {
        ::close(run.console);
    }
    int status = 0;
    while (::waitpid(run.process, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return result;
        }
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else {
        // A run ended by a signal keeps the exit code -1, which no normal exit gives.
        ADD_FAILURE() << "the program did not exit normally, status " << status;
    }
    return result;
}

}  // namespace blackbox
