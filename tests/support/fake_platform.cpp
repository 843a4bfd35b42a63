/*
 * Plays a DOS drive, a console and an interpreter in memory for the program under test. Files and
 * directories are kept under upper-case keys built by key_of. The file, console and interpreter
 * calls go through traced, which logs the call, lets check_faults raise a scripted error and only
 * then runs the body that changes the state. Faults, files and variables have to be set up before
 * the calls they should affect.
 */
#include "support/fake_platform.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "board/letter_case.hpp"
#include "quillbox/platform/dos_path.hpp"

namespace quillbox::testing {

namespace {

// DOS names ignore case, so the drive is keyed by the upper-case path.
std::string key_of(const DosPath& path) {
    // Each name gets a backslash in front, so the root is the empty key, and that key is in
    // directories_ from the start.
    std::string key;
    for (const auto& name : path.names) {
        key += '\\';
        std::transform(name.begin(), name.end(), std::back_inserter(key), board::to_upper_ascii);
    }
    return key;
}

std::string key_of(std::string_view text) {
    return key_of(parse_dos_path(text));
}

// The parent of "\\WC30" is the empty root key, and the root is its own parent, as a key without a
// backslash comes back whole.
std::string parent_of(const std::string& key) {
    return key.substr(0, key.rfind('\\'));
}

thread_local bool busy = false;

// Marks a call into the fake as running for as long as it lasts.
class BusyScope {
  public:
    // Keeps the earlier value, so the end of a nested scope does not clear the mark of the call
    // around it.
    BusyScope() : outer_(busy) { busy = true; }
    ~BusyScope() { busy = outer_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    bool outer_;
};

}  // namespace

bool fake_platform_is_busy() noexcept {
    return busy;
}

void FakePlatform::add_directory(std::string_view path) {
    // Enters each level up to the root, which parent_exists relies on, as it looks up the direct
    // parent only.
    for (std::string key = key_of(path); !key.empty(); key = parent_of(key)) {
        directories_.insert(key);
    }
}

void FakePlatform::add_file(std::string_view path, std::string bytes, bool read_only) {
    // Setup goes straight to the map: it is not logged, meets no faults, uses no disk room and
    // replaces a file already there.
    const std::string key = key_of(path);
    add_directory(parent_of(key));
    files_[key] = FileEntry{std::move(bytes), read_only};
}

bool FakePlatform::has_file(std::string_view path) const {
    return files_.count(key_of(path)) > 0;
}

std::string FakePlatform::file(std::string_view path) const {
    // A file that is not on the drive makes at() throw std::out_of_range.
    return files_.at(key_of(path)).bytes;
}

void FakePlatform::fail(Fault fault) {
    if (fault.path) {
        // Stored as a key, since check_faults compares it with the keys of the calls.
        fault.path = key_of(*fault.path);
    }
    faults_.push_back(std::move(fault));
}

void FakePlatform::fail_operation(std::size_t index, ErrorCode code, bool from_then_on) {
    // Only one such fault is held; a second call replaces the first.
    operation_fault_ = OperationFault{index, code, from_then_on};
}

std::map<std::string, std::string> FakePlatform::drive() const {
    std::map<std::string, std::string> contents;
    for (const auto& [key, entry] : files_) {
        contents[key] = entry.bytes;
    }
    return contents;
}

void FakePlatform::set_variable(std::string_view name, std::string_view value) {
    // Appends without looking for the name, so setting a variable twice leaves two entries.
    variables.push_back(std::string(name) + "=" + std::string(value));
}

int FakePlatform::calls(Call call) const {
    const auto found = kind_calls_.find(call);
    return found == kind_calls_.end() ? 0 : found->second;
}

void FakePlatform::check_faults(Call call, const std::string& key) {
    if (operation_fault_) {
        // traced has already logged the current call, so the size is its own number, counting from
        // 1 over all kinds.
        const std::size_t index = operations_.size();
        if (index == operation_fault_->index ||
            (operation_fault_->from_then_on && index > operation_fault_->index)) {
            throw RaisedError(operation_fault_->code);
        }
    }
    const int kind_count = ++kind_calls_[call];
    const int path_count = ++path_calls_[{call, key}];
    for (const Fault& fault : faults_) {
        if (fault.call != call || (fault.path && *fault.path != key)) {
            continue;
        }
        // With a path, nth counts the calls on that path alone: for nth 2 on A, the writes A, B, A
        // fail at the third. The first matching fault in the order they were added decides.
        const int count = fault.path ? path_count : kind_count;
        if (!fault.nth || *fault.nth == count) {
            if (fault.standard_exception) {
                // Not a RaisedError, so it passes the handler in traced and the logged operation
                // shows no code.
                throw std::runtime_error("scripted failure");
            }
            throw RaisedError(fault.code);
        }
    }
}

// A fault keeps the body from running, so a failed write adds no bytes and a failed remove leaves
// the file. The return type is deduced, so this definition must stay above its callers.
template <typename Body>
auto FakePlatform::traced(Call call, const std::string& key, std::string_view bytes, Body&& body) {
    operations_.push_back(Operation{call, key, std::string(bytes), std::nullopt});
    try {
        check_faults(call, key);
        return body();
    } catch (const RaisedError& error) {
        // The last entry is still this call, because no body makes another traced call.
        operations_.back().raised = error.code();
        throw;
    }
}

// An unknown handle gives an empty key instead of an error, so that the call is still logged
// before handle_entry raises.
std::string FakePlatform::key_of_handle(FileHandle handle) const {
    const auto found = handles_.find(handle);
    return found == handles_.end() ? std::string() : found->second.key;
}

bool FakePlatform::parent_exists(const std::string& key) const {
    return directories_.count(parent_of(key)) > 0;
}

FakePlatform::OpenFile& FakePlatform::handle_entry(FileHandle handle) {
    const auto found = handles_.find(handle);
    if (found == handles_.end()) {
        throw RaisedError(error_code::bad_file_name_or_number);
    }
    return found->second;
}

// The checks go from the directory above to the path itself, and the first that fails sets the
// code. Opening to write creates the file or empties it at once, so the old bytes are gone even if
// no write follows. Handle numbers are not reused.
FileHandle FakePlatform::open(const DosPath& path, OpenMode mode) {
    const BusyScope scope;
    const std::string key = key_of(path);
    return traced(mode == OpenMode::read ? Call::open_read : Call::open_write, key, {}, [&] {
        if (!parent_exists(key)) {
            throw RaisedError(error_code::path_not_found);
        }
        if (directories_.count(key) > 0) {
            throw RaisedError(error_code::path_file_access_error);
        }
        const auto found = files_.find(key);
        if (mode == OpenMode::read) {
            if (found == files_.end()) {
                throw RaisedError(error_code::file_not_found);
            }
        } else {
            if (found != files_.end() && found->second.read_only) {
                throw RaisedError(error_code::path_file_access_error);
            }
            files_[key].bytes.clear();
        }
        handles_[next_handle_] = OpenFile{key};
        return next_handle_++;
    });
}

std::size_t FakePlatform::read(FileHandle handle, char* buffer, std::size_t size) {
    const BusyScope scope;
    return traced(Call::read, key_of_handle(handle), {}, [&] {
        OpenFile& open_file = handle_entry(handle);
        const std::string& bytes = files_.at(open_file.key).bytes;
        // The inner min keeps the subtraction from wrapping when the file was emptied after this
        // handle had read on. With 10 bytes, position 8 and size 4 the count is 2, and the next
        // read gives 0.
        const std::size_t count =
            std::min(size, bytes.size() - std::min(open_file.position, bytes.size()));
        std::copy_n(bytes.data() + open_file.position, count, buffer);
        open_file.position += count;
        return count;
    });
}

void FakePlatform::write(FileHandle handle, std::string_view bytes) {
    const BusyScope scope;
    traced(Call::write, key_of_handle(handle), bytes, [&] {
        OpenFile& open_file = handle_entry(handle);
        std::string& content = files_.at(open_file.key).bytes;
        // The part that fits is kept before the error: with room for 5 bytes, "ABC" leaves 2, then
        // "DEFG" adds "DE" and raises disk_full. A write that fits exactly succeeds.
        if (disk_room_ && bytes.size() > *disk_room_) {
            content.append(bytes.substr(0, *disk_room_));
            disk_room_ = 0;
            throw RaisedError(error_code::disk_full);
        }
        content.append(bytes);
        if (disk_room_) {
            *disk_room_ -= bytes.size();
        }
    });
}

void FakePlatform::close(FileHandle handle) {
    const BusyScope scope;
    // The handle is let go before any fault, as a failed close releases it too.
    const std::string key = key_of_handle(handle);
    // The key had to be looked up first, as it goes with the entry.
    const bool known = handles_.erase(handle) > 0;
    traced(Call::close, key, {}, [&] {
        if (!known) {
            throw RaisedError(error_code::bad_file_name_or_number);
        }
    });
}

void FakePlatform::remove(const DosPath& path) {
    const BusyScope scope;
    const std::string key = key_of(path);
    traced(Call::remove, key, {}, [&] {
        const auto found = files_.find(key);
        if (directories_.count(key) > 0) {
            throw RaisedError(error_code::path_file_access_error);
        }
        if (found == files_.end()) {
            throw RaisedError(error_code::file_not_found);
        }
        if (found->second.read_only) {
            throw RaisedError(error_code::path_file_access_error);
        }
        files_.erase(found);
    });
}

// The list is the fake's own allocation; whatever the visitor allocates is the program's.
void FakePlatform::visit_environment(EnvironmentVisitor visitor) {
    std::vector<const char*> entries;
    {
        const BusyScope scope;
        for (const std::string& entry : variables) {
            // The pointers borrow from variables, so the visitor must not change that list while
            // it uses them.
            entries.push_back(entry.c_str());
        }
        entries.push_back(nullptr);
    }
    visitor(entries.data());
}

std::string FakePlatform::command_tail() {
    const BusyScope scope;
    return tail;
}

void FakePlatform::run_interpreter(const std::optional<std::string>& comspec,
                                   std::string_view command) {
    const BusyScope scope;
    traced(Call::interpreter, "", command, [&] {
        InterpreterStart start{comspec, std::string(command), {}};
        // Copies the drive as it is now, so a test can still see files that the program removes
        // after the start.
        for (const auto& [key, entry] : files_) {
            start.files[key] = entry.bytes;
        }
        starts_.push_back(std::move(start));
    });
}

void FakePlatform::console_write(std::string_view bytes) {
    const BusyScope scope;
    traced(Call::console, "", bytes, [&] { console_.append(bytes); });
}

bool FakePlatform::console_is_interactive() {
    const BusyScope scope;
    return interactive;
}

void FakePlatform::wait_for_key() {
    const BusyScope scope;
    // Returns at once and only counts, so a test never blocks here.
    ++key_waits_;
}

}  // namespace quillbox::testing
