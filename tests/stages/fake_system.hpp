#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/caller_name.hpp"
#include "stages/system.hpp"

namespace quillbox::stages::testing {

// The operations a test can make fail on one path.
enum class Operation {
    list,
    facts,
    read,   // read(), read_if_regular() and read_archive()
    write,  // write() and create()
    remove,
    make_directory,
    remove_directory,
    rename,  // on the old name
    lock,
    append,  // LockedFile::append on the locked path
    run,     // on ProgramStart::program
};

// The system as the stages' logic sees it, held in memory: a tree of absolute POSIX-like paths
// ("/a/b") that starts with the root directory alone, an environment, a console and a record
// of the programs started. Nothing touches the real system. A LockedFile it hands out refers
// to it, so the fake must outlive it.
class FakeSystem : public System {
  public:
    // The board's conventions as on POSIX, unless a test plays another system.
    explicit FakeSystem(const SystemConventions& conventions = posix_conventions);

    // --- the tree, as a test sets it up and looks at it --------------------------------------
    // Each creates the missing directories above the path and replaces what stands there.
    void add_directory(const std::string& path);
    void add_file(const std::string& path, std::string_view bytes, bool writable = true);
    void add_link(const std::string& path, std::string_view target);
    void add_other(const std::string& path);  // a FIFO or device
    // The bytes of the regular file at the path; nothing for anything else.
    std::optional<std::string> file(const std::string& path) const;
    bool exists(const std::string& path) const;
    // The names in the directory, sorted.
    std::vector<std::string> entries(const std::string& directory) const;

    // --- scripted behaviour ------------------------------------------------------------------
    // Every later call of the operation on exactly that path raises SystemFailure(text).
    void fail(Operation operation, const std::string& path, std::string text);
    // The operation on that path works again, as when another program let go of a file.
    void heal(Operation operation, const std::string& path);
    // Another process holds the lock on the path until released.
    void hold_lock(const std::string& path);
    void release_lock(const std::string& path);
    // What read_archive() finds in the file of the members it is asked for, whatever they
    // are; a path never scripted is no readable archive.
    void set_archive(const std::string& path, ArchiveSearch search);

    void set_arguments(std::vector<std::string> arguments);
    void set_variable(const std::string& name, std::string value);
    void unset_variable(const std::string& name);
    void set_program_directory(std::string directory);
    // The directory for a drive letter (kept upper case); without a default drive, asking for
    // the drive QuillBox runs on raises.
    void set_drive(char letter, std::string directory);
    void set_default_drive(std::optional<std::string> directory);
    void set_local_time(std::string text);

    // Plays the program started: called by run_within() after it recorded the start; its
    // result is the exit code. Without it every program exits with 0.
    std::function<int(const ProgramStart&, FakeSystem&)> on_run;
    // Called with the path before a directory is made: another process may get there first.
    std::function<void(const std::string&)> before_making_directory;
    // What a program started writes to its console: run_within() prints it, once on_run has
    // played the program, and copies it where the start asks.
    std::string program_console;
    // Called with the path before a file is written.
    std::function<void(const std::string&)> before_writing;
    // Called with the new name before an entry takes it.
    std::function<void(const std::string&)> before_renaming;
    // run_within() plays a program still running at its time limit: it is stopped after
    // on_run has played it, and gives no exit code.
    bool runs_past_time_limit = false;
    // The time limit run_within() was last given.
    std::chrono::seconds time_limit{0};
    // What run_caught() gives as the program's output.
    std::string caught_output;
    // The directory run_caught() last ran a program in, set before on_run plays it.
    std::string caught_directory;
    // The bounds read_archive() was last given.
    ArchiveBounds archive_bounds;

    // --- what happened -----------------------------------------------------------------------
    std::vector<ProgramStart> runs;       // every run_within() call, in order, the failed ones too
    std::int64_t waited = 0;              // milliseconds lock() waited for a held lock, summed
    std::map<std::string, int> listings;  // how often list() was asked for each directory
    std::string out;                      // print()
    std::string err;                      // print_error()
    // Who chose each interpreter unfit_interpreter() was asked about, by its path.
    std::map<std::string, InterpreterChoice> interpreter_choices;
    // The fake clock, in nanoseconds since the epoch: every entry made and every change of a
    // file's contents moves it on by one second and stamps the entry with it.
    std::int64_t now = std::int64_t{1798113600} * 1'000'000'000;  // 2026-12-24T12:00:00Z

    // --- System ------------------------------------------------------------------------------
    std::vector<std::string> arguments() override;
    std::optional<std::string> variable(std::string_view name) override;
    std::string program_directory() override;
    std::vector<std::string> program_places() override;

    std::string drive_directory(std::optional<char> letter) override;
    std::vector<std::pair<std::string, std::string>> drive_variables(
        const std::string& drive) override;
    std::optional<std::string> unfit_interpreter(const std::string& path,
                                                 InterpreterChoice choice) override;

    std::string join(std::string_view directory, std::string_view name) const override;
    // The names come in reverse sorted order, so that logic relying on an order shows it.
    std::vector<std::string> list(const std::string& directory) override;
    EntryFacts facts(const std::string& path) override;

    std::string read(const std::string& path, std::size_t limit) override;
    void write(const std::string& path, std::string_view bytes) override;
    // As write() does, scripted faults included, but never over something that stands.
    void create(const std::string& path, std::string_view bytes) override;
    bool remove(const std::string& path) override;
    void make_private_directory(const std::string& path) override;
    void remove_directory(const std::string& path) override;
    // /tmp/scratch<N>, made with the directories above it.
    std::string make_scratch_directory() override;
    void remove_tree(const std::string& directory) override;
    void rename(const std::string& from, const std::string& to) override;

    // A lock held by another, or by a LockedFile of this fake still alive, is not granted. The
    // file is opened for writing, so a read-only one is refused.
    std::unique_ptr<LockedFile> lock(const std::string& path,
                                     std::chrono::milliseconds wait) override;

    ArchiveSearch read_archive(const std::string& path,
                               bool (*wanted)(std::string_view member_name), std::size_t limit,
                               const ArchiveBounds& bounds) override;

    std::optional<int> run_within(const ProgramStart& start,
                                  std::chrono::seconds time_limit) override;
    // Plays the program as run_within() does, recorded in runs as well.
    CaughtRun run_caught(const ProgramStart& start, const std::string& directory,
                         std::chrono::steady_clock::time_point deadline,
                         std::size_t output_limit) override;
    std::string local_time() override;

    void print(std::string_view text) override;
    void print_error(std::string_view text) override;

  private:
    class Lock;

    struct Entry {
        EntryKind kind = EntryKind::directory;
        std::string bytes;  // a file's contents, a link's target
        std::int64_t modified = 0;
        std::string identity;
        bool writable = true;
    };

    const Entry* find(const std::string& path) const;
    Entry* find(const std::string& path);
    bool is_directory(const std::string& path) const;
    void check(Operation operation, const std::string& path) const;
    void put(const std::string& path, Entry entry);  // creates the directories above
    Entry new_entry(EntryKind kind, std::string bytes);
    std::int64_t tick();  // the clock one second on

    std::map<std::string, Entry> tree_;
    std::map<std::pair<Operation, std::string>, std::string> faults_;
    std::set<std::string> held_;    // by another
    std::set<std::string> locked_;  // by a Lock of this fake
    std::map<std::string, ArchiveSearch> archives_;
    std::vector<std::string> arguments_;
    std::map<std::string, std::string, std::less<>> variables_;
    std::string program_directory_ = "/quillbox";
    std::map<char, std::string> drives_;
    std::optional<std::string> default_drive_ = "/drive";
    std::string local_time_ = "2026-12-24T12:00:00+0000";
    std::uint64_t next_identity_ = 1;
    int scratch_directories_ = 0;
};

}  // namespace quillbox::stages::testing
