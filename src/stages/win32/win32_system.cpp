#include "stages/win32/win32_system.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <windows.h>

#include <sddl.h>

#include "board/letter_case.hpp"
#include "os/win32/error_text.hpp"
#include "os/win32/handle.hpp"
#include "os/win32/links.hpp"
#include "os/win32/whole_write.hpp"
#include "stages/archive_reader.hpp"

namespace quillbox::stages {

namespace {

using os::Handle;

[[noreturn]] void fail(std::string_view what, const std::string& path, DWORD error) {
    throw SystemFailure(std::string(what) + ' ' + path + ": " + os::error_text(error));
}

[[noreturn]] void fail_with_last_error(std::string_view what, const std::string& path) {
    fail(what, path, ::GetLastError());
}

// A child started suspended goes into the job before it runs, so that all it starts is stopped
// with it; one that cannot is ended before it ran.
void put_into_job(HANDLE job, HANDLE child, const std::string& program) {
    if (::AssignProcessToJobObject(job, child) == 0) {
        const DWORD error = ::GetLastError();
        ::TerminateProcess(child, 1);
        fail("cannot put into a job object", program, error);
    }
}

[[noreturn]] void refuse(std::string_view what, const std::string& path, std::string_view why) {
    throw SystemFailure(std::string(what) + ' ' + path + ": " + std::string(why));
}

// The errors that say there is no such file, or no such directory on the way to it.
bool means_missing(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return true;
        default:
            return false;
    }
}

bool has(DWORD attributes, DWORD attribute) {
    return (attributes & attribute) != 0;
}

// Why a file with these attributes is no file to read, or nothing when it is one.
std::optional<std::string_view> not_a_file(DWORD attributes) {
    if (has(attributes, FILE_ATTRIBUTE_REPARSE_POINT)) {
        return "it is a link";
    }
    if (has(attributes, FILE_ATTRIBUTE_DIRECTORY)) {
        return "it is a directory";
    }
    return std::nullopt;
}

struct LocalRelease {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

// Reads from the file's position on until the end or the given number of bytes. The buffer
// grows with what the file holds, never straight to the number asked for.
std::string read_up_to(HANDLE handle, std::size_t wanted, const std::string& path) {
    constexpr std::size_t largest_read = 1 << 20;
    std::string content;
    while (content.size() < wanted) {
        const std::size_t before = content.size();
        const auto size = static_cast<DWORD>(std::min(wanted - before, largest_read));
        content.resize(before + size);
        DWORD count = 0;
        if (::ReadFile(handle, content.data() + before, size, &count, nullptr) == 0) {
            fail_with_last_error("cannot read", path);
        }
        content.resize(before + count);
        if (count == 0) {
            break;
        }
    }
    return content;
}

std::int64_t nanoseconds_since_1970(const FILETIME& time) {
    constexpr std::int64_t ticks_before_1970 = 116444736000000000;  // 100 ns ticks from 1601
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max() / 100;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    const auto since_1970 = static_cast<std::int64_t>(std::min<std::uint64_t>(
                                ticks, std::numeric_limits<std::int64_t>::max())) -
                            ticks_before_1970;
    // Nanoseconds reach only from 1678 to 2262; times beyond are held at the nearest end.
    return std::clamp(since_1970, -largest, largest) * 100;
}

// The path's directory as GetTempFileNameA takes it, the separator kept so that a root stays a
// root; the current directory (of the path's drive) when the path names none.
std::string directory_of(const std::string& path) {
    const auto separator = path.find_last_of("\\/");
    if (separator != std::string::npos) {
        return path.substr(0, separator + 1);
    }
    if (path.size() >= 2 && path[1] == ':') {
        return path.substr(0, 2) + '.';
    }
    return ".";
}

// Takes the read-only attribute off a file (never off a link, where it could reach the target)
// and says what the attributes were, so that a failure after it can put them back.
std::optional<DWORD> clear_read_only(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !has(attributes, FILE_ATTRIBUTE_READONLY) ||
        has(attributes, FILE_ATTRIBUTE_REPARSE_POINT)) {
        return std::nullopt;
    }
    if (::SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) == 0) {
        return std::nullopt;
    }
    return attributes;
}

void restore_attributes(const std::string& path, std::optional<DWORD> attributes) {
    if (attributes) {
        ::SetFileAttributesA(path.c_str(), *attributes);
    }
}

std::string current_user_sid() {
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
        throw SystemFailure("cannot find this program's user: " + os::error_text(::GetLastError()));
    }
    const Handle owned_token(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // TOKEN_USER holds pointers; the buffer comes from operator new, aligned for them.
    std::vector<unsigned char> buffer(size);
    char* text = nullptr;
    if (size == 0 || ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) == 0 ||
        ::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text) ==
            0) {
        throw SystemFailure("cannot find this program's user: " + os::error_text(::GetLastError()));
    }
    const std::unique_ptr<char, LocalRelease> owned_text(text);
    return text;
}

std::string_view name_of(std::string_view entry) {
    // Entries such as "=C:=C:\BBS" begin with the sign that ends other names.
    return entry.substr(0, entry.find('=', 1));
}

struct EnvironmentRelease {
    void operator()(char* block) const { ::FreeEnvironmentStringsA(block); }
};

// This process's environment with the variables set, as the block CreateProcessA takes: each
// entry ended by a NUL, one more NUL at the end, sorted by name ignoring case as Windows keeps
// its own.
std::string environment_block(const std::vector<std::pair<std::string, std::string>>& variables) {
    const std::unique_ptr<char, EnvironmentRelease> current(::GetEnvironmentStringsA());
    if (!current) {
        throw SystemFailure("cannot read this program's environment: " +
                            os::error_text(::GetLastError()));
    }
    std::vector<std::string> entries;
    for (const char* entry = current.get(); *entry != '\0'; entry += std::strlen(entry) + 1) {
        entries.emplace_back(entry);
    }
    for (const auto& [name, value] : variables) {
        std::erase_if(entries, [&name](const std::string& entry) {
            return board::same_ignoring_case(name_of(entry), name);
        });
        entries.push_back(name + '=' + value);
    }
    std::stable_sort(
        entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
            const std::string_view x = name_of(a);
            const std::string_view y = name_of(b);
            return std::lexicographical_compare(
                x.begin(), x.end(), y.begin(), y.end(),
                [](char p, char q) { return board::to_upper_ascii(p) < board::to_upper_ascii(q); });
        });
    std::string block;
    for (const auto& entry : entries) {
        block += entry;
        block += '\0';
    }
    if (entries.empty()) {
        block += '\0';
    }
    block += '\0';
    return block;
}

void write_standard(DWORD which, std::string_view text) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        os::write_all(handle, text);
    }
}

void append_argument(std::string& line, std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) {
        line += argument;
        return;
    }
    // Backslashes are literal unless a quotation mark follows them: then each stands for half
    // of itself, and an odd one makes the mark a character of the argument.
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        line += c;
        backslashes = 0;
    }
    line.append(2 * backslashes, '\\');
    line += '"';
}

// The lock covers every byte the file may ever hold.
constexpr DWORD whole_range = MAXDWORD;

// Another holder is looked for again every few tens of milliseconds until the deadline; false
// when it passed.
bool wait_a_little(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return false;
    }
    const auto pause =
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(25));
    ::Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(pause).count()));
    return true;
}

bool lock_whole(HANDLE file, const std::string& path,
                std::chrono::steady_clock::time_point deadline) {
    OVERLAPPED start{};
    while (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, whole_range,
                        whole_range, &start) == 0) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_LOCK_VIOLATION) {
            fail("cannot lock", path, error);
        }
        if (!wait_a_little(deadline)) {
            return false;
        }
        start = OVERLAPPED{};
    }
    return true;
}

class Win32LockedFile final : public LockedFile {
  public:
    Win32LockedFile(Handle file, std::string path)
        : file_(std::move(file)), path_(std::move(path)) {}
    ~Win32LockedFile() override {
        OVERLAPPED start{};
        ::UnlockFileEx(file_.get(), 0, whole_range, whole_range, &start);
    }
    Win32LockedFile(const Win32LockedFile&) = delete;
    Win32LockedFile& operator=(const Win32LockedFile&) = delete;

    void let_go() override {
        OVERLAPPED start{};
        ::UnlockFileEx(file_.get(), 0, whole_range, whole_range, &start);
    }

    bool lock_again(std::chrono::milliseconds wait) override {
        return lock_whole(file_.get(), path_, std::chrono::steady_clock::now() + wait);
    }

    std::string read_all() override {
        if (::SetFilePointerEx(file_.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN) == 0) {
            fail_with_last_error("cannot read", path_);
        }
        return read_up_to(file_.get(), std::numeric_limits<std::size_t>::max(), path_);
    }

    void append(std::string_view bytes) override { write_at_end(bytes, true); }

    // Lines go in whole under the lock, and a read under it sees them from the cache whether
    // they reached the disk or not.
    void append_and_let_go(std::string_view bytes) override {
        write_at_end(bytes, false);
        OVERLAPPED start{};
        ::UnlockFileEx(file_.get(), 0, whole_range, whole_range, &start);
        // Another holder may have appended after these bytes by now, so they stay in the file
        // even when they do not reach the disk: the caller reports them not written.
        if (::FlushFileBuffers(file_.get()) == 0) {
            fail_to_append(::GetLastError());
        }
    }

  private:
    void write_at_end(std::string_view bytes, bool flushed) {
        LARGE_INTEGER end{};
        if (::SetFilePointerEx(file_.get(), LARGE_INTEGER{}, &end, FILE_END) == 0) {
            fail_with_last_error("cannot append to", path_);
        }
        DWORD error = os::write_all(file_.get(), bytes);
        // The second stage reports an entry listed, and the first stage a run, only once its
        // line is on the disk.
        if (error == ERROR_SUCCESS && flushed && ::FlushFileBuffers(file_.get()) == 0) {
            error = ::GetLastError();
        }
        if (error == ERROR_SUCCESS) {
            return;
        }
        // What part of the bytes went in is cut off again, so that no torn line stays behind.
        if (::SetFilePointerEx(file_.get(), end, nullptr, FILE_BEGIN) != 0) {
            ::SetEndOfFile(file_.get());
        }
        fail_to_append(error);
    }

    [[noreturn]] void fail_to_append(DWORD error) const {
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
            refuse("cannot append to", path_, "the disk is full");
        }
        fail("cannot append to", path_, error);
    }

    Handle file_;
    std::string path_;
};

}  // namespace

namespace win32 {

EntryKind entry_kind_of(std::uint32_t attributes, bool on_disk) {
    if (has(attributes, FILE_ATTRIBUTE_REPARSE_POINT)) {
        return EntryKind::link;
    }
    if (has(attributes, FILE_ATTRIBUTE_DIRECTORY)) {
        return EntryKind::directory;
    }
    return on_disk ? EntryKind::regular : EntryKind::other;
}

std::string command_line_of(std::string_view program, const std::vector<std::string>& arguments) {
    std::string line;
    append_argument(line, program);
    for (const auto& argument : arguments) {
        line += ' ';
        append_argument(line, argument);
    }
    return line;
}

}  // namespace win32

Win32System::Win32System(int argc, char** argv)
    : System(windows_conventions), arguments_(argv + std::min(argc, 1), argv + argc) {}

std::vector<std::string> Win32System::arguments() {
    return arguments_;
}

std::optional<std::string> Win32System::variable(std::string_view name) {
    const std::string key(name);
    if (key.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::string value(256, '\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length =
            ::GetEnvironmentVariableA(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        // A value longer than the buffer is not copied; the length asked for includes the NUL.
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

std::vector<std::string> Win32System::program_places() {
    return {program_directory()};
}

std::string Win32System::program_directory() {
    std::string name(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameA(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            throw SystemFailure("cannot find this program's own file: " +
                                os::error_text(::GetLastError()));
        }
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(2 * name.size());
    }
    const auto separator = name.find_last_of("\\/");
    if (separator == std::string::npos) {
        return ".";
    }
    // A program in a drive's root keeps the root's separator: "C:" alone means another folder.
    const bool in_root = separator == 2 && name[1] == ':';
    return name.substr(0, in_root ? separator + 1 : separator);
}

std::string Win32System::drive_directory(std::optional<char> letter) {
    if (!letter) {
        return "\\";
    }
    const char drive = board::to_upper_ascii(*letter);
    const std::string root{drive, ':', '\\'};
    if (drive < 'A' || drive > 'Z' || ::GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR) {
        throw SystemFailure(std::string("there is no drive ") + drive + ':');
    }
    return root;
}

std::vector<std::pair<std::string, std::string>> Win32System::drive_variables(const std::string&) {
    return {};
}

std::optional<std::string> Win32System::unfit_interpreter(const std::string& path,
                                                          InterpreterChoice) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !has(attributes, FILE_ATTRIBUTE_DIRECTORY)) {
        return std::nullopt;
    }
    return "COMSPEC=" + path + " is not the path of a file";
}

std::string Win32System::join(std::string_view directory, std::string_view name) const {
    std::string path(directory);
    if (!path.empty() && path.back() != '\\' && path.back() != '/') {
        path += '\\';
    }
    path += name;
    return path;
}

std::vector<std::string> Win32System::list(const std::string& directory) {
    WIN32_FIND_DATAA found{};
    const HANDLE search = ::FindFirstFileA(join(directory, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Only a drive's empty root has not even "." and "..".
        if (error == ERROR_FILE_NOT_FOUND) {
            return {};
        }
        fail("cannot list", directory, error);
    }
    std::vector<std::string> names;
    do {
        const std::string_view name = found.cFileName;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    } while (::FindNextFileA(search, &found) != 0);
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        fail("cannot list", directory, error);
    }
    return names;
}

EntryFacts Win32System::facts(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) == 0) {
        const DWORD error = ::GetLastError();
        // A device name such as NUL has no directory entry, but it opens.
        const Handle device = os::open_entry(path);
        if (device.valid() && ::GetFileType(device.get()) != FILE_TYPE_DISK) {
            EntryFacts facts;
            facts.kind = EntryKind::other;
            return facts;
        }
        if (!means_missing(error)) {
            fail("cannot look at", path, error);
        }
        return EntryFacts{};
    }
    const Handle entry = os::open_entry(path);
    if (!entry.valid()) {
        const DWORD error = ::GetLastError();
        if (means_missing(error)) {
            return EntryFacts{};
        }
        fail("cannot open", path, error);
    }
    const bool on_disk = ::GetFileType(entry.get()) == FILE_TYPE_DISK;
    EntryFacts facts{
        .kind = win32::entry_kind_of(data.dwFileAttributes, on_disk),
        .size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
        .modified = nanoseconds_since_1970(data.ftLastWriteTime),
        .identity = {},
        .writable = !has(data.dwFileAttributes, FILE_ATTRIBUTE_READONLY),
    };
    if (on_disk) {
        BY_HANDLE_FILE_INFORMATION information{};
        if (::GetFileInformationByHandle(entry.get(), &information) == 0) {
            fail_with_last_error("cannot look at", path);
        }
        facts.identity = std::to_string(information.dwVolumeSerialNumber) + ':' +
                         std::to_string(information.nFileIndexHigh) + ':' +
                         std::to_string(information.nFileIndexLow);
    }
    return facts;
}

std::string Win32System::read(const std::string& path, std::size_t limit) {
    const Handle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        // A directory does not open at all without backup semantics; say what it is.
        const DWORD attributes = ::GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (const auto why = not_a_file(attributes)) {
                refuse("cannot read", path, *why);
            }
        }
        fail("cannot open", path, error);
    }
    // NUL, CON, COM1 and the other device names open a device in any directory.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        refuse("cannot read", path, "it is a device, not a file");
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(file.get(), &information) == 0) {
        fail_with_last_error("cannot read", path);
    }
    if (const auto why = not_a_file(information.dwFileAttributes)) {
        refuse("cannot read", path, *why);
    }
    const std::size_t wanted = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
    return read_up_to(file.get(), wanted, path);
}

void Win32System::write(const std::string& path, std::string_view bytes) {
    char temporary[MAX_PATH];
    if (::GetTempFileNameA(directory_of(path).c_str(), "QBS", 0, temporary) == 0) {
        fail_with_last_error("cannot write", path);
    }
    const auto discard = [&temporary](DWORD error) {
        ::DeleteFileA(temporary);
        return error;
    };
    DWORD error = ERROR_SUCCESS;
    {
        Handle file(::CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            fail("cannot write", path, discard(::GetLastError()));
        }
        error = os::write_all(file.get(), bytes);
        if (error == ERROR_SUCCESS && !file.close()) {
            error = ::GetLastError();
        }
    }
    if (error != ERROR_SUCCESS) {
        fail("cannot write", path, discard(error));
    }
    const auto attributes = clear_read_only(path);
    if (::MoveFileExA(temporary, path.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        error = discard(::GetLastError());
        restore_attributes(path, attributes);
        fail("cannot write", path, error);
    }
}

void Win32System::create(const std::string& path, std::string_view bytes) {
    DWORD error = ERROR_SUCCESS;
    {
        Handle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            fail_with_last_error("cannot write", path);
        }
        error = os::write_all(file.get(), bytes);
        if (error == ERROR_SUCCESS && !file.close()) {
            error = ::GetLastError();
        }
    }
    // Nothing half written stays to be taken for whole.
    if (error != ERROR_SUCCESS) {
        ::DeleteFileA(path.c_str());
        fail("cannot write", path, error);
    }
}

bool Win32System::remove(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (means_missing(error)) {
            return false;
        }
        fail("cannot remove", path, error);
    }
    const bool link = has(attributes, FILE_ATTRIBUTE_REPARSE_POINT);
    const bool directory = has(attributes, FILE_ATTRIBUTE_DIRECTORY);
    if (directory && !link) {
        refuse("cannot remove", path, "it is a directory");
    }
    // A link to a directory is itself a directory entry; removing it leaves the target alone.
    if (link && directory && !os::link_stands_apart(path)) {
        refuse("cannot remove", path,
               "the system reaches the directory this link names even when asked for the link");
    }
    const auto previous = clear_read_only(path);
    const BOOL removed = directory ? ::RemoveDirectoryA(path.c_str()) : ::DeleteFileA(path.c_str());
    if (removed == 0) {
        const DWORD error = ::GetLastError();
        restore_attributes(path, previous);
        if (means_missing(error)) {
            return false;
        }
        fail("cannot remove", path, error);
    }
    return true;
}

void Win32System::make_private_directory(const std::string& path) {
    // Protected, so that nothing is inherited from the parent: the user alone, full access,
    // passed on to every file and directory made inside.
    const std::string rules = "D:P(A;OICI;FA;;;" + current_user_sid() + ')';
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorA(rules.c_str(), SDDL_REVISION_1,
                                                               &descriptor, nullptr) == 0) {
        fail_with_last_error("cannot make", path);
    }
    const std::unique_ptr<void, LocalRelease> owned_descriptor(descriptor);
    SECURITY_ATTRIBUTES security{
        .nLength = sizeof(SECURITY_ATTRIBUTES),
        .lpSecurityDescriptor = descriptor,
        .bInheritHandle = FALSE,
    };
    if (::CreateDirectoryA(path.c_str(), &security) == 0) {
        fail_with_last_error("cannot make", path);
    }
}

void Win32System::remove_directory(const std::string& path) {
    if (::RemoveDirectoryA(path.c_str()) == 0) {
        fail_with_last_error("cannot remove", path);
    }
}

void Win32System::rename(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING, a name that stands is refused.
    if (::MoveFileExA(from.c_str(), to.c_str(), 0) == 0) {
        fail_with_last_error("cannot rename", from);
    }
}

std::unique_ptr<LockedFile> Win32System::lock(const std::string& path,
                                              std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // A program that opened the file without sharing it holds it as surely as a lock does.
    const auto open = [&path] {
        return Handle(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    Handle file = open();
    while (!file.valid()) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) {
            fail("cannot open", path, error);
        }
        if (!wait_a_little(deadline)) {
            return nullptr;
        }
        file = open();
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        refuse("cannot lock", path, "it is a device, not a file");
    }
    if (!lock_whole(file.get(), path, deadline)) {
        return nullptr;
    }
    return std::make_unique<Win32LockedFile>(std::move(file), path);
}

namespace {

class HandleInput : public ArchiveInput {
  public:
    HandleInput(HANDLE handle, const std::string& path) : handle_(handle), path_(path) {}

    std::int64_t read(void* buffer, std::size_t size) override {
        DWORD count = 0;
        const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
        if (::ReadFile(handle_, buffer, asked, &count, nullptr) == 0) {
            error_ = ::GetLastError();
            return -1;
        }
        return count;
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        const DWORD method = whence == SEEK_SET   ? FILE_BEGIN
                             : whence == SEEK_CUR ? FILE_CURRENT
                                                  : FILE_END;
        LARGE_INTEGER distance{};
        distance.QuadPart = offset;
        LARGE_INTEGER position{};
        if (::SetFilePointerEx(handle_, distance, &position, method) == 0) {
            error_ = ::GetLastError();
            return -1;
        }
        return position.QuadPart;
    }
    std::string failure() const override {
        return "cannot read " + path_ + ": " + os::error_text(error_);
    }

  private:
    HANDLE handle_;
    const std::string& path_;
    DWORD error_ = 0;
};

}  // namespace

ArchiveSearch Win32System::read_archive(const std::string& path,
                                        bool (*wanted)(std::string_view member_name),
                                        std::size_t limit, const ArchiveBounds& bounds) {
    // The link itself, should the upload have become one: it is no archive, whatever it names.
    const Handle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // One the system will not open (held by the program that wrote it, say) may open on a
    // retry.
    if (!file.valid()) {
        fail_with_last_error("cannot open", path);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
        ::GetFileInformationByHandle(file.get(), &information) == 0 ||
        not_a_file(information.dwFileAttributes)) {
        ArchiveSearch search;
        search.state = ArchiveState::not_an_archive;
        return search;
    }
    HandleInput input(file.get(), path);
    return read_archive_input(input, wanted, limit, bounds);
}

std::string Win32System::make_scratch_directory() {
    char temporary[MAX_PATH + 1];
    const DWORD length = ::GetTempPathA(sizeof temporary, temporary);
    if (length == 0 || length > MAX_PATH) {
        throw SystemFailure("cannot find the directory of temporary files: " +
                            os::error_text(::GetLastError()));
    }
    // A name of this process and a count, the next count when another holds it already.
    for (unsigned attempt = 0;; ++attempt) {
        const std::string path = join(temporary, "QBX" + std::to_string(::GetCurrentProcessId()) +
                                                     "-" + std::to_string(attempt));
        if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            make_private_directory(path);
            return path;
        }
    }
}

void Win32System::remove_tree(const std::string& directory) {
    for (const std::string& name : list(directory)) {
        const std::string path = join(directory, name);
        const DWORD attributes = ::GetFileAttributesA(path.c_str());
        // A link to a directory is removed as an entry of its own, never entered.
        if (attributes != INVALID_FILE_ATTRIBUTES && has(attributes, FILE_ATTRIBUTE_DIRECTORY) &&
            !has(attributes, FILE_ATTRIBUTE_REPARSE_POINT)) {
            remove_tree(path);
        } else {
            remove(path);
        }
    }
    remove_directory(directory);
}

namespace {

// The pipes a program's standard output and error go through on their way to this program's
// own, when its console is to be copied: the read ends stay here, and only the write ends are
// inherited.
class ConsolePipes {
  public:
    ConsolePipes(const std::string& program, std::string& copy) : copy_(copy) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        for (Stream& stream : streams_) {
            HANDLE read_end = nullptr;
            HANDLE write_end = nullptr;
            if (::CreatePipe(&read_end, &write_end, &inherited, pipe_size) == 0) {
                fail_with_last_error("cannot make a pipe for the output of", program);
            }
            stream.read_end = Handle(read_end);
            stream.write_end = Handle(write_end);
            if (::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0) == 0) {
                fail_with_last_error("cannot set up the pipe for the output of", program);
            }
        }
        streams_[0].console = STD_OUTPUT_HANDLE;
        streams_[1].console = STD_ERROR_HANDLE;
    }

    HANDLE output() const { return streams_[0].write_end.get(); }
    HANDLE error_output() const { return streams_[1].write_end.get(); }
    // Once the child holds the write ends, a pipe breaks when the last writer is gone.
    void started() {
        for (Stream& stream : streams_) {
            stream.write_end.close();
        }
    }
    // What the pipes hold now, without waiting, and no more: a program left running that goes
    // on writing cannot keep this going.
    void pass_on_what_is_there() {
        for (Stream& stream : streams_) {
            DWORD available = 0;
            if (!stream.read_end.valid()) {
                continue;
            }
            if (::PeekNamedPipe(stream.read_end.get(), nullptr, 0, nullptr, &available, nullptr) ==
                0) {
                stream.read_end.close();
                continue;
            }
            std::array<char, 4096> bytes;
            while (available > 0) {
                DWORD got = 0;
                const DWORD wanted = std::min<DWORD>(available, bytes.size());
                if (::ReadFile(stream.read_end.get(), bytes.data(), wanted, &got, nullptr) == 0 ||
                    got == 0) {
                    stream.read_end.close();
                    break;
                }
                const std::string_view said(bytes.data(), got);
                // The console is only told; a closed one must not end the run.
                write_standard(stream.console, said);
                keep_console_copy(copy_, said);
                available -= std::min(available, got);
            }
        }
    }

  private:
    struct Stream {
        Handle read_end;
        Handle write_end;
        DWORD console = 0;
    };
    // Room for what a busy second stage writes between two looks.
    static constexpr DWORD pipe_size = 65536;

    std::string& copy_;
    std::array<Stream, 2> streams_;
};

// Starts the program suspended, so that it joins its job object before it runs.
PROCESS_INFORMATION start_suspended(const ProgramStart& start, const ConsolePipes* pipes) {
    std::string command_line = win32::command_line_of(start.program, start.arguments);
    std::string environment = environment_block(start.variables);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Standard handles given this way must be inheritable; this program's input may not be.
    Handle input;
    if (pipes != nullptr) {
        const HANDLE own_input = ::GetStdHandle(STD_INPUT_HANDLE);
        HANDLE copy = nullptr;
        if (own_input != nullptr && own_input != INVALID_HANDLE_VALUE &&
            ::DuplicateHandle(::GetCurrentProcess(), own_input, ::GetCurrentProcess(), &copy, 0,
                              TRUE, DUPLICATE_SAME_ACCESS) != 0) {
            input = Handle(copy);
        }
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input.valid() ? input.get() : own_input;
        startup.hStdOutput = pipes->output();
        startup.hStdError = pipes->error_output();
    }
    PROCESS_INFORMATION process{};
    // Inheriting handles passes the standard handles on, pipes and redirections included; the
    // files this program opens itself are not inheritable.
    if (::CreateProcessA(start.program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                         CREATE_SUSPENDED, environment.data(), nullptr, &startup, &process) == 0) {
        fail_with_last_error("cannot start", start.program);
    }
    return process;
}

int exit_code_of(HANDLE process, const std::string& program) {
    DWORD exit_code = 0;
    if (::GetExitCodeProcess(process, &exit_code) == 0) {
        fail_with_last_error("cannot wait for", program);
    }
    return static_cast<int>(exit_code);
}

// How long a stopped job gets to be gone before it is left to the system.
constexpr DWORD stop_grace_ms = 1000;

DWORD wait_of(std::chrono::milliseconds time) {
    return time.count() >= INFINITE ? INFINITE - 1
                                    : static_cast<DWORD>(std::max<std::int64_t>(0, time.count()));
}

// Passes the child's output on while waiting for it up to the time limit: WAIT_OBJECT_0 once
// it has ended, with all it wrote passed on. Anonymous pipes cannot be waited on with the
// process, so they are looked into between short waits.
DWORD pass_on_until(ConsolePipes& pipes, HANDLE child, std::chrono::seconds time_limit) {
    constexpr std::chrono::milliseconds look_again{50};
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const DWORD waited = ::WaitForSingleObject(child, wait_of(std::min(left, look_again)));
        pipes.pass_on_what_is_there();
        if (waited != WAIT_TIMEOUT || left <= look_again) {
            return waited;
        }
    }
}

}  // namespace

std::optional<int> Win32System::run_within(const ProgramStart& start,
                                           std::chrono::seconds time_limit) {
    // Everything the program starts joins its job, so the whole of it can be stopped at once.
    const Handle job(::CreateJobObjectA(nullptr, nullptr));
    if (!job.valid()) {
        fail_with_last_error("cannot make a job object for", start.program);
    }
    std::optional<ConsolePipes> pipes;
    if (start.console_copy != nullptr) {
        pipes.emplace(start.program, *start.console_copy);
    }
    const PROCESS_INFORMATION process = start_suspended(start, pipes ? &*pipes : nullptr);
    const Handle thread(process.hThread);
    const Handle child(process.hProcess);
    if (pipes) {
        pipes->started();
    }
    put_into_job(job.get(), child.get(), start.program);
    ::ResumeThread(thread.get());
    const DWORD waited = pipes ? pass_on_until(*pipes, child.get(), time_limit)
                               : ::WaitForSingleObject(child.get(), wait_of(time_limit));
    if (waited == WAIT_OBJECT_0) {
        return exit_code_of(child.get(), start.program);
    }
    if (waited == WAIT_FAILED) {
        fail_with_last_error("cannot wait for", start.program);
    }
    ::TerminateJobObject(job.get(), 1);
    if (pipes) {
        pipes->pass_on_what_is_there();
    }
    // A process stuck in a file system may not end at once; it is not waited for.
    ::WaitForSingleObject(child.get(), stop_grace_ms);
    return std::nullopt;
}

namespace {

// A pipe whose reading end stays with this program and whose writing end the child inherits.
struct OutputPipe {
    Handle reading;
    Handle writing;
};

OutputPipe output_pipe(const std::string& program) {
    SECURITY_ATTRIBUTES inherited{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                  .lpSecurityDescriptor = nullptr,
                                  .bInheritHandle = TRUE};
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    if (::CreatePipe(&reading, &writing, &inherited, 0) == 0) {
        fail_with_last_error("cannot start", program);
    }
    OutputPipe pipe{Handle(reading), Handle(writing)};
    ::SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

// Takes what the pipe holds now without waiting for more, keeping what fits in the limit.
void take_output(HANDLE pipe, std::string& output, std::size_t limit) {
    for (;;) {
        DWORD available = 0;
        if (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == 0 ||
            available == 0) {
            return;
        }
        char buffer[4096];
        DWORD count = 0;
        if (::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &count, nullptr) ==
                0 ||
            count == 0) {
            return;
        }
        if (output.size() < limit) {
            output.append(buffer, std::min<std::size_t>(count, limit - output.size()));
        }
    }
}

// How often a program whose output is caught is asked whether it ended.
constexpr DWORD caught_poll_ms = 20;

}  // namespace

CaughtRun Win32System::run_caught(const ProgramStart& start, const std::string& directory,
                                  std::chrono::steady_clock::time_point deadline,
                                  std::size_t output_limit) {
    const Handle job(::CreateJobObjectA(nullptr, nullptr));
    if (!job.valid()) {
        fail_with_last_error("cannot make a job object for", start.program);
    }
    OutputPipe pipe = output_pipe(start.program);
    SECURITY_ATTRIBUTES inherited{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                  .lpSecurityDescriptor = nullptr,
                                  .bInheritHandle = TRUE};
    const Handle nothing(::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherited, OPEN_EXISTING, 0, nullptr));
    std::string command_line = win32::command_line_of(start.program, start.arguments);
    std::string environment = environment_block(start.variables);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.get();
    startup.hStdOutput = pipe.writing.get();
    startup.hStdError = pipe.writing.get();
    PROCESS_INFORMATION process{};
    // No program name of its own: the system looks for the command line's first word as its
    // command interpreter would.
    if (::CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                         CREATE_SUSPENDED | CREATE_NO_WINDOW, environment.data(), directory.c_str(),
                         &startup, &process) == 0) {
        fail_with_last_error("cannot start", start.program);
    }
    const Handle thread(process.hThread);
    const Handle child(process.hProcess);
    pipe.writing.close();
    put_into_job(job.get(), child.get(), start.program);
    ::ResumeThread(thread.get());
    CaughtRun run;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        take_output(pipe.reading.get(), run.output, output_limit);
        ended = ::WaitForSingleObject(child.get(), caught_poll_ms) != WAIT_TIMEOUT;
    }
    // Whatever the extractor started goes with it, so that nothing writes into its directory
    // once it is looked at.
    ::TerminateJobObject(job.get(), 1);
    if (!ended) {
        ::WaitForSingleObject(child.get(), stop_grace_ms);
        return run;
    }
    take_output(pipe.reading.get(), run.output, output_limit);
    run.exit_code = exit_code_of(child.get(), start.program);
    return run;
}

std::string Win32System::local_time() {
    TIME_ZONE_INFORMATION zone{};
    LONG bias = 0;
    switch (::GetTimeZoneInformation(&zone)) {
        case TIME_ZONE_ID_STANDARD:
            bias = zone.Bias + zone.StandardBias;
            break;
        case TIME_ZONE_ID_DAYLIGHT:
            bias = zone.Bias + zone.DaylightBias;
            break;
        case TIME_ZONE_ID_UNKNOWN:
            bias = zone.Bias;
            break;
        default:
            throw SystemFailure("cannot read the time zone: " + os::error_text(::GetLastError()));
    }
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    // The bias is what is added to local time to give UTC; the offset written is the opposite.
    const LONG offset = -bias;
    const LONG magnitude = offset < 0 ? -offset : offset;
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%c%02ld%02ld", now.wYear,
                  now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, offset < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
    return text;
}

void Win32System::print(std::string_view text) {
    write_standard(STD_OUTPUT_HANDLE, text);
}

void Win32System::print_error(std::string_view text) {
    write_standard(STD_ERROR_HANDLE, text);
}

std::unique_ptr<System> this_system(int argc, char** argv) {
    return std::make_unique<Win32System>(argc, argv);
}

}  // namespace quillbox::stages
