#pragma once

// What the black-box tests share: a throw-away directory, the host files they lay out, and
// starting the built program as a separate process and collecting what it did.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace blackbox {

namespace fs = std::filesystem;

// What every run prints last: a blank line and the banner.
inline const std::string closing = "\r\nQuillBox! version 1.0\r\n";

void write_file(const fs::path& path, const std::string& bytes);
std::optional<std::string> read_file(const fs::path& path);
std::set<std::string> entries_of(const fs::path& directory);
void make_executable(const fs::path& path);

// The texts that each end with a NUL byte, in order; bytes after the last NUL are left out.
std::vector<std::string> split_at_nuls(const std::string& bytes);

// One FILEAREA.DAT record. Every byte the path does not cover is a non-zero filler, so a
// reader that stops at a zero byte or trims the text instead of honouring the length byte
// sees a different path.
std::string file_area_record(const std::string& path_text, unsigned path_length);

inline const std::vector<std::string> first_nine_door_lines = {"COM1:", "38400", "8", "1", "19200",
                                                               "Y",     "Y",     "Y", "Y"};

std::string door_sys_lines(const std::vector<std::string>& lines, const std::string& line_end);

// The nine lines before it, the caller name as line 10 and two lines behind.
std::string door_sys(const std::string& caller_name, const std::string& line_end = "\r\n");

// A directory under TMPDIR (/tmp when unset) that is removed with everything in it.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Where the program's standard output goes; with none_open, standard input, output and error
// are all closed.
enum class Console { captured, closed, broken_pipe, none_open };

struct RunResult {
    std::string console;
    int exit_code = -1;
};

// A run of the built program that has been started and not yet waited for. Standard input is
// /dev/null; nothing but the given environment and the standard descriptors reaches it.
struct StartedRun {
    pid_t process = -1;
    int console = -1;
};

StartedRun start_program(const std::vector<std::string>& words,
                         const std::map<std::string, std::string>& environment,
                         const fs::path& working_directory, Console console = Console::captured);

// Reads the console to its end and waits for the program; a test failure when it could not
// be started or did not exit normally.
RunResult finish(const StartedRun& run);

}  // namespace blackbox
