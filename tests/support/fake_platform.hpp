#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quillbox/errors/raised_error.hpp"
#include "quillbox/platform/platform.hpp"

namespace quillbox::testing {

// An in-memory platform: a drive of files and directories, scripted faults, and captured
// console output and interpreter starts. Paths are given as DOS text such as
// "\\WC30\\WCWORK\\NODE3\\DOOR.SYS" and match ignoring letter case, as on DOS.
class FakePlatform final : public Platform {
  public:
    enum class Call { open_read, open_write, read, write, close, remove, interpreter, console };

    // Fails calls of one kind with a code: on one path only when a path is given, and only
    // the nth such call (counting from 1) when nth is given, else every one. With
    // standard_exception the call throws a plain std::runtime_error instead, as a library call
    // might, and the code is not used.
    struct Fault {
        Call call;
        ErrorCode code;
        std::optional<std::string> path = std::nullopt;
        std::optional<int> nth = std::nullopt;
        bool standard_exception = false;
    };

    // One call that reached the platform, in the order of the calls.
    struct Operation {
        Call call;
        // The drive's key of the file, upper case; empty for the interpreter and the console.
        std::string path;
        // The bytes written or printed, or the interpreter's command.
        std::string bytes;
        std::optional<ErrorCode> raised;
    };

    struct InterpreterStart {
        std::optional<std::string> comspec;
        std::string command;
        // The drive's files as the interpreter found them.
        std::map<std::string, std::string> files;
    };

    // Creates the file and every directory above it.
    void add_file(std::string_view path, std::string bytes, bool read_only = false);
    void add_directory(std::string_view path);
    bool has_file(std::string_view path) const;
    std::string file(std::string_view path) const;
    void fail(Fault fault);
    // Fails the index-th call of any kind (counting from 1) with the code; with from_then_on
    // every later call fails with it too.
    void fail_operation(std::size_t index, ErrorCode code, bool from_then_on);
    // Writes succeed until this many more bytes have been written in all.
    void fill_disk_after(std::size_t bytes) { disk_room_ = bytes; }
    void set_variable(std::string_view name, std::string_view value);

    std::string tail;
    std::vector<std::string> variables;
    bool interactive = false;
    // The host rules, POSIX's unless a case asks for another system's.
    bool names_ignore_case = false;
    std::string syntax = "<>|";

    const std::string& console_bytes() const { return console_; }
    const std::vector<InterpreterStart>& interpreter_starts() const { return starts_; }
    std::size_t open_handles() const { return handles_.size(); }
    int key_waits() const { return key_waits_; }
    // Every file on the drive by its upper-case key, such as "\\WC30\\WCWORK\\NODE3\\DOOR.SYS".
    std::map<std::string, std::string> drive() const;
    const std::vector<Operation>& operations() const { return operations_; }
    // How often a call of that kind reached the platform, failed or not.
    int calls(Call call) const;

    FileHandle open(const DosPath& path, OpenMode mode) override;
    std::size_t read(FileHandle handle, char* buffer, std::size_t size) override;
    void write(FileHandle handle, std::string_view bytes) override;
    void close(FileHandle handle) override;
    void remove(const DosPath& path) override;
    void visit_environment(EnvironmentVisitor visitor) override;
    std::string command_tail() override;
    bool variable_names_ignore_case() const override { return names_ignore_case; }
    void run_interpreter(const std::optional<std::string>& comspec,
                         std::string_view command) override;
    std::string_view interpreter_syntax() const override { return syntax; }
    void console_write(std::string_view bytes) override;
    bool console_is_interactive() override;
    void wait_for_key() override;

  private:
    struct FileEntry {
        std::string bytes;
        bool read_only = false;
    };
    struct OpenFile {
        std::string key;
        std::size_t position = 0;
    };

    void check_faults(Call call, const std::string& key);
    // Logs the call, applies the scripted faults, runs the body and notes what it raised.
    template <typename Body>
    auto traced(Call call, const std::string& key, std::string_view bytes, Body&& body);
    std::string key_of_handle(FileHandle handle) const;
    bool parent_exists(const std::string& key) const;
    OpenFile& handle_entry(FileHandle handle);

    std::map<std::string, FileEntry> files_;
    std::set<std::string> directories_{""};
    std::map<FileHandle, OpenFile> handles_;
    FileHandle next_handle_ = 1;
    std::vector<Fault> faults_;
    struct OperationFault {
        std::size_t index;
        ErrorCode code;
        bool from_then_on;
    };
    std::optional<OperationFault> operation_fault_;
    std::vector<Operation> operations_;
    std::map<std::pair<Call, std::string>, int> path_calls_;
    std::map<Call, int> kind_calls_;
    std::optional<std::size_t> disk_room_;
    std::string console_;
    std::vector<InterpreterStart> starts_;
    int key_waits_ = 0;
};

// True while a FakePlatform call runs on this thread. A test that makes the program's memory run
// out leaves the fake's own bookkeeping alone by it, so that only the program's allocations fail.
bool fake_platform_is_busy() noexcept;

}  // namespace quillbox::testing
