#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/caller_name.hpp"
#include "board/dos_text.hpp"
#include "stages/settings.hpp"

namespace quillbox::stages {

// Raised by every operation of the system below that fails. The text is written for a sysop:
// it names the path and says what the system refused, for example
// "cannot open /srv/bbs/FILES/UPLOADS/NEWGAME.ZIP: Permission denied".
class SystemFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class EntryKind { missing, regular, directory, link, other };

// Who chose the command interpreter QuillBox is given.
enum class InterpreterChoice {
    sysop,  // COMSPEC names it
    own,    // this project's own, found by its name where the board's programs lie
};

// What the system says of one directory entry, the entry itself and never what a link names.
struct EntryFacts {
    EntryKind kind = EntryKind::missing;
    std::uint64_t size = 0;
    // Last modification, in nanoseconds since the epoch.
    std::int64_t modified = 0;
    // Equal for two paths exactly when they name the same file (device and file number).
    std::string identity;
    // False for a file with the read-only attribute as the board's system sees it: no write
    // bit at all on POSIX, FILE_ATTRIBUTE_READONLY on Windows.
    bool writable = true;
};

// What looking into a file as an archive came to.
enum class ArchiveState {
    readable,
    not_an_archive,  // no archive of any kind known, by its first bytes
    kind_not_read,   // an archive of a kind libarchive cannot read
    damaged,         // an archive libarchive knows, which it could not read to its end
    encrypted,       // the member asked for, or the archive's headers, encrypted
    gave_up,         // the bounds ran out before the archive was read to its end
};

// How far looking through an archive may go: an upload of a few kilobytes may claim a member
// of many gigabytes, and what it costs must not grow with what it claims.
struct ArchiveBounds {
    // The members' data decompressed, all members counted.
    std::uint64_t decompressed_limit = 0;
    std::chrono::steady_clock::time_point deadline;
};

// What an archive holds of the members a predicate asks for, and no more: an archive of
// thousands of members costs no more memory than one of a few. Links and anything else that
// is not a regular file with data of its own are not regular; a hard link in a tar archive is
// a link.
struct ArchiveSearch {
    ArchiveState state = ArchiveState::not_an_archive;
    // For kind_not_read, the kind's name ("ARJ"); for damaged, libarchive's own reason; for
    // gave_up, which bound ran out and how much was decompressed by then.
    std::string reason;
    // Whether any member asked for is not regular.
    bool not_regular_found = false;
    // The data of the first member asked for that is regular, at most the limit plus one byte,
    // so that a member larger than the limit is seen to be larger without being read whole.
    // Nothing when no member asked for is regular.
    std::optional<std::string> first_regular_data;
};

// A file held under an exclusive lock of the system's own (flock or LockFileEx, and on a share
// whose flock reaches no other machine, a lock all its machines see) until the object goes, so
// that two stages appending to one file never tear or lose a line.
class LockedFile {
  public:
    virtual ~LockedFile() = default;
    // The whole file as it stands now.
    virtual std::string read_all() = 0;
    // Appends the bytes at the file's end in one write, on the disk when it returns, or raises.
    virtual void append(std::string_view bytes) = 0;
    // Appends the bytes as append does, then lets the lock go before it waits for the disk, so
    // that the next holder need not wait for it too; returns once they, and all appended
    // before them, are on the disk, or raises. The bytes may be none. Nothing more may be asked
    // of the file after it. On a share whose locks stay on the machine that took them, the
    // bytes are on the server before the lock goes, as with append.
    virtual void append_and_let_go(std::string_view bytes) = 0;
    // Lets the lock go and keeps the file open, so that it is locked again later without being
    // looked for and opened again.
    virtual void let_go() = 0;
    // Locks the file again, waiting up to the given time for another holder; false when the
    // time ran out.
    virtual bool lock_again(std::chrono::milliseconds wait) = 0;
};

// A program to start and wait for. Its standard input, output and error are this program's,
// its working directory is unchanged, and its environment is this program's with the given
// variables set (replacing any of the same name).
struct ProgramStart {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> variables;
    // When set, what the program and those it starts write to standard output and error
    // passes through this program on its way there, unchanged and as it comes, and the last
    // console_copy_limit bytes of both are kept here to quote in the log. The two are copied in
    // the order they come through, which for lines written at the same moment may not be the
    // order they were written in.
    std::string* console_copy = nullptr;
};

inline constexpr std::size_t console_copy_limit = 4096;

// Adds what a program wrote to the copy of its console, keeping only the last bytes.
inline void keep_console_copy(std::string& copy, std::string_view bytes) {
    copy.append(bytes);
    if (copy.size() > console_copy_limit) {
        copy.erase(0, copy.size() - console_copy_limit);
    }
}

// How a program run with its output caught ended.
struct CaughtRun {
    // Nothing when it was stopped at its deadline.
    std::optional<int> exit_code;
    // What it wrote to its standard output and error, as one, at most the limit it was given.
    std::string output;
};

// How the board calls and writes things on one system: plain values, the same for every run.
struct SystemConventions {
    // Whose names, options and defaults the help texts show.
    BoardSystem board_system;
    // The first stage's entry point and the option that retries a kept set, as the board
    // calls them: "quilbx1.sh" and "--retry" on POSIX, "QUILBX1.BAT" and "/RETRY" on Windows.
    std::string_view first_stage_command;
    std::string_view retry_option;
    // How a line of a text file of the board's own (the log) ends: LF on POSIX, CR LF on
    // Windows.
    std::string_view text_line_end;
    // QuillBox's own program file name.
    std::string_view quillbox_program_name;
    // The characters QuillBox refuses in a caller name, since the command interpreter would
    // give them a meaning of their own.
    std::string_view refused_in_caller_names;
};

// The conventions of each system a board runs on.
inline constexpr SystemConventions posix_conventions{
    .board_system = BoardSystem::posix,
    .first_stage_command = posix_entry_names.first_stage,
    .retry_option = posix_entry_names.retry_option,
    .text_line_end = "\n",
    .quillbox_program_name = posix_entry_names.quillbox_program,
    .refused_in_caller_names = board::refused_in_caller_names_on_posix,
};

inline constexpr SystemConventions windows_conventions{
    .board_system = BoardSystem::windows,
    .first_stage_command = windows_entry_names.first_stage,
    .retry_option = windows_entry_names.retry_option,
    .text_line_end = board::dos_line_end,
    .quillbox_program_name = windows_entry_names.quillbox_program,
    .refused_in_caller_names = board::refused_in_caller_names_on_windows,
};

// How the board's system names things, and what the stages need of it: files found by name,
// read, written and removed without following a link, locks, archives, starting programs.
// Every failure raises SystemFailure; nothing returns a failure value.
class System {
  public:
    explicit System(const SystemConventions& conventions) : conventions_(conventions) {}
    virtual ~System() = default;

    // --- what the program was started with -------------------------------------------------
    // The arguments after the program's own name.
    virtual std::vector<std::string> arguments() = 0;
    // A variable of the program's environment; nothing when it is not set.
    virtual std::optional<std::string> variable(std::string_view name) = 0;
    // The directory that holds this program, where it finds QuillBox when nothing else says.
    virtual std::string program_directory() = 0;
    // The directories, in order, where QuillBox and the interpreter it is given are looked for
    // when no setting names them: on POSIX the directory of the entry point the board called
    // (QUILLBOX_ENTRY_POINT), the directory of this program, the rest of the entry points' own
    // tree (the checkout's build/, bin/ and lib/quillbox of the tree they were installed with),
    // lib/quillbox of the tree this program was installed with, then PATH; on Windows the
    // directory of this program.
    virtual std::vector<std::string> program_places() = 0;

    // --- the board's conventions on this system -------------------------------------------
    const SystemConventions& conventions() const { return conventions_; }
    // The host directory that stands for a DOS drive: with a letter, the drive that DOS paths
    // starting "X:" name; without, the drive QuillBox runs on (the one that holds \WC30).
    // Raises, saying which setting to fix, when there is none.
    virtual std::string drive_directory(std::optional<char> letter) = 0;
    // The variables QuillBox needs so that its current drive is the given drive directory
    // (QUILLBOX_DRIVE on POSIX, nothing on Windows, where it is the working directory's).
    virtual std::vector<std::pair<std::string, std::string>> drive_variables(
        const std::string& drive) = 0;
    // Why the file cannot serve as the command interpreter QuillBox starts, or nothing when it
    // can: on POSIX it must be an executable file and, when the sysop named it, no shell, which
    // would take /C for a script; on Windows it must be a file.
    virtual std::optional<std::string> unfit_interpreter(const std::string& path,
                                                         InterpreterChoice choice) = 0;

    // --- paths -----------------------------------------------------------------------------
    virtual std::string join(std::string_view directory, std::string_view name) const = 0;
    // The names in a directory, "." and ".." left out, in no particular order.
    virtual std::vector<std::string> list(const std::string& directory) = 0;
    // A path that does not exist, or whose directory does not, is EntryKind::missing.
    virtual EntryFacts facts(const std::string& path) = 0;

    // --- files: never through a link at the end of the path -------------------------------
    // The file's bytes, at most limit + 1 of them, so that a larger file is seen to be larger.
    // A link or anything else that is not a regular file is refused.
    virtual std::string read(const std::string& path, std::size_t limit) = 0;
    // The file's bytes as read gives them; nothing when nothing stands at the path or what
    // stands there is no regular file, a link included.
    virtual std::optional<std::string> read_if_regular(const std::string& path, std::size_t limit);
    // Replaces the file with exactly these bytes, or creates it: written under a temporary
    // name in the same directory and renamed into place, so no reader ever sees half of it.
    // A link in its place is replaced, never followed.
    virtual void write(const std::string& path, std::string_view bytes) = 0;
    // Makes a new file of exactly these bytes where it is to stand, with no temporary name: a
    // reader may find it half written, so it is only for a file nothing takes for whole before
    // a later step vouches for it, or one whose standing there is all it says (what a killed run
    // left under such a name, the next run removes). Raises when anything stands at the path, a
    // link included; what a failed write left goes.
    virtual void create(const std::string& path, std::string_view bytes) = 0;
    // Removes a file or a link (the link itself), read-only or not. A missing file is no
    // failure: the return value says whether something was removed.
    virtual bool remove(const std::string& path) = 0;
    // A new directory that only this user may read; raises when it exists already.
    virtual void make_private_directory(const std::string& path) = 0;
    // An empty directory.
    virtual void remove_directory(const std::string& path) = 0;
    // A new, empty directory of this run alone, private to this user, among the system's
    // temporary files and so outside every board directory.
    virtual std::string make_scratch_directory() = 0;
    // The directory and all it holds; a link in it is removed, never followed.
    virtual void remove_tree(const std::string& directory) = 0;
    // Gives a file or a directory a new name in the same directory, in one step: no one ever
    // sees it under both names or under neither. Raises when the new name stands.
    virtual void rename(const std::string& from, const std::string& to) = 0;

    // --- locks -----------------------------------------------------------------------------
    // Opens (creating it when missing) and locks the file, waiting up to the given time for
    // another holder to let go. Nothing when the time ran out.
    virtual std::unique_ptr<LockedFile> lock(const std::string& path,
                                             std::chrono::milliseconds wait) = 0;

    // --- archives --------------------------------------------------------------------------
    // Looks through the archive's members for those the predicate wants, reading the data (up
    // to limit + 1 bytes) of the first regular one. The file is opened once, never through a
    // link, and all that is read of it comes through what was opened; anything but a regular
    // file is no archive.
    virtual ArchiveSearch read_archive(const std::string& path,
                                       bool (*wanted)(std::string_view member_name),
                                       std::size_t limit, const ArchiveBounds& bounds) = 0;

    // --- programs and time -----------------------------------------------------------------
    // Starts the program and waits for it, up to the time limit; its exit code. Raises when it
    // cannot be started. Past the limit the program and everything it started (its process
    // group, its job object) are stopped, and nothing is waited for any longer than a moment:
    // a process stuck in a file system that stopped answering must not hold the board. Nothing
    // then, instead of an exit code.
    // What it wrote is copied, when the start asks for it, up to the limit too: a process it
    // left running that still holds its output does not hold this program once it ended.
    virtual std::optional<int> run_within(const ProgramStart& start,
                                          std::chrono::seconds time_limit) = 0;
    // Starts the program in the directory with no shell in between, the words as its
    // arguments, a program named without a directory looked for as the system's own command
    // line looks for it; standard input reads nothing. Waits for it up to the deadline, as
    // run_within does, and stops it and all it started there. Raises when it cannot be
    // started.
    virtual CaughtRun run_caught(const ProgramStart& start, const std::string& directory,
                                 std::chrono::steady_clock::time_point deadline,
                                 std::size_t output_limit) = 0;
    // The local time as ISO 8601 with its offset, 2026-12-22T18:15:43+0000.
    virtual std::string local_time() = 0;

    // --- console ---------------------------------------------------------------------------
    virtual void print(std::string_view text) = 0;        // standard output
    virtual void print_error(std::string_view text) = 0;  // standard error

  private:
    SystemConventions conventions_;
};

// Asked of the entry first, then read: a system that can tell both from one open does so.
inline std::optional<std::string> System::read_if_regular(const std::string& path,
                                                          std::size_t limit) {
    if (facts(path).kind != EntryKind::regular) {
        return std::nullopt;
    }
    return read(path, limit);
}

}  // namespace quillbox::stages

namespace quillbox::stages {

// The system the program was built for; each side of the seam defines it once.
std::unique_ptr<System> this_system(int argc, char** argv);

}  // namespace quillbox::stages
