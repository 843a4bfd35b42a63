#include "quillbox/platform/win32/win32_platform.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <windows.h>

#include "os/win32/handle.hpp"
#include "os/win32/links.hpp"
#include "os/win32/whole_write.hpp"
#include "quillbox/errors/raised_error.hpp"
#include "quillbox/platform/interpreter_program.hpp"
#include "quillbox/platform/win32/win32_command_tail.hpp"
#include "quillbox/platform/win32/win32_entry.hpp"
#include "quillbox/platform/win32/win32_error_codes.hpp"

namespace quillbox {

namespace {

using win32::Operation;

[[noreturn]] void raise_last_error(Operation operation) {
    throw RaisedError(win32::code_for(operation, ::GetLastError()));
}

HANDLE system_handle(FileHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Without a drive letter the path names a file on the current drive.
std::string system_path(const DosPath& path) {
    if (path.names.empty()) {
        return "\\";
    }
    std::string text;
    for (const auto& name : path.names) {
        text += '\\';
        text += name;
    }
    return text;
}

// Every directory on the way, from the drive's root down, must be a real one: a link there
// would lead the path elsewhere. The first name that is not there ends the look, and the
// system then reports the path as it does.
void refuse_links_on_the_way(const DosPath& path, Operation operation) {
    std::string prefix;
    for (std::size_t i = 0; i + 1 < path.names.size(); ++i) {
        prefix += '\\';
        prefix += path.names[i];
        const DWORD attributes = ::GetFileAttributesA(prefix.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return;
        }
        if (const auto code = win32::refusal_on_the_way(operation, attributes)) {
            throw RaisedError(*code);
        }
    }
}

// The attributes of the work file itself: a link is reported as one, not as what it names.
DWORD refuse_unless_work_file(const std::string& path, Operation operation) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (const auto code = win32::refusal_of_work_file(operation, attributes)) {
        throw RaisedError(*code);
    }
    return attributes;
}

// A link to a directory is removed as a directory entry, which removes the link alone.
void remove_link(const std::string& path, DWORD attributes) {
    if (!os::link_stands_apart(path)) {
        throw RaisedError(error_code::path_file_access_error);
    }
    const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                             ? ::RemoveDirectoryA(path.c_str())
                             : ::DeleteFileA(path.c_str());
    if (removed == 0) {
        raise_last_error(Operation::removal);
    }
}

void write_all(HANDLE handle, std::string_view bytes, Operation operation) {
    if (const DWORD error = os::write_all(handle, bytes); error != ERROR_SUCCESS) {
        throw RaisedError(win32::code_for(operation, error));
    }
}

bool is_console(DWORD standard_handle) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(standard_handle), &mode) != 0;
}

struct EnvironmentRelease {
    void operator()(char* block) const { ::FreeEnvironmentStringsA(block); }
};

}  // namespace

FileHandle Win32Platform::open(const DosPath& path, OpenMode mode) {
    const bool reading = mode == OpenMode::read;
    const Operation operation = reading ? Operation::open_for_reading : Operation::open_for_writing;
    refuse_links_on_the_way(path, operation);
    const std::string name = system_path(path);
    refuse_unless_work_file(name, operation);
    // No sharing, as DOS opens files: a file another process holds is refused with a sharing
    // violation, and nobody else can open this one while the program holds it. A link that
    // took the file's place since it was looked at is opened itself, not what it names.
    os::Handle file(::CreateFileA(name.c_str(), reading ? GENERIC_READ : GENERIC_WRITE, 0, nullptr,
                                  reading ? OPEN_EXISTING : CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        raise_last_error(operation);
    }
    // NUL, CON, COM1 and the other device names open a device in any directory.
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
        (::GetFileInformationByHandle(file.get(), &information) != 0 &&
         win32::is_link(information.dwFileAttributes))) {
        throw RaisedError(error_code::path_file_access_error);
    }
    return reinterpret_cast<FileHandle>(file.release());
}

std::size_t Win32Platform::read(FileHandle handle, char* buffer, std::size_t size) {
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    DWORD count = 0;
    if (::ReadFile(system_handle(handle), buffer, wanted, &count, nullptr) == 0) {
        raise_last_error(Operation::transfer);
    }
    return count;
}

void Win32Platform::write(FileHandle handle, std::string_view bytes) {
    write_all(system_handle(handle), bytes, Operation::transfer);
}

void Win32Platform::close(FileHandle handle) {
    if (!os::Handle(system_handle(handle)).close()) {
        raise_last_error(Operation::transfer);
    }
}

void Win32Platform::remove(const DosPath& path) {
    refuse_links_on_the_way(path, Operation::removal);
    const std::string name = system_path(path);
    const DWORD attributes = refuse_unless_work_file(name, Operation::removal);
    if (win32::is_link(attributes)) {
        remove_link(name, attributes);
        return;
    }
    if (::DeleteFileA(name.c_str()) == 0) {
        raise_last_error(Operation::removal);
    }
}

// The system holds its entries one after the other in a block; the list of them is made here.
void Win32Platform::visit_environment(EnvironmentVisitor visitor) {
    const std::unique_ptr<char, EnvironmentRelease> block(::GetEnvironmentStringsA());
    if (!block) {
        throw RaisedError(error_code::out_of_memory);
    }
    std::vector<const char*> entries;
    for (const char* entry = block.get(); *entry != '\0'; entry += std::strlen(entry) + 1) {
        entries.push_back(entry);
    }
    entries.push_back(nullptr);
    visitor(entries.data());
}

std::string Win32Platform::command_tail() {
    return std::string(win32::command_tail_of(::GetCommandLineA()));
}

void Win32Platform::run_interpreter(const std::optional<std::string>& comspec,
                                    std::string_view command) {
    const auto named = interpreter_named_by(comspec);
    // Without a drive letter the path names the file on the current drive.
    const std::string program =
        named ? std::string(*named) : '\\' + std::string(default_interpreter);
    // The interpreter's name is its own first word on the command line, quoted when it holds
    // a blank so that the interpreter does not read the rest of it as its switches.
    const bool quoted = program.find_first_of(" \t") != std::string::npos;
    std::string command_line = quoted ? '"' + program + '"' : program;
    command_line += " /C ";
    command_line += command;

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Inheriting handles passes the standard handles on. Nothing else goes with them: every
    // file the program opens is opened with no security attributes, so its handle is not
    // inheritable.
    if (::CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         nullptr, &startup, &process) == 0) {
        raise_last_error(Operation::interpreter_start);
    }
    const os::Handle child(process.hProcess);
    // Its first thread is never looked at.
    os::Handle(process.hThread).close();
    ::WaitForSingleObject(child.get(), INFINITE);
}

// Bytes as they are: C stdio in text mode would turn every LF, also the one of a CR LF, into
// CR LF.
void Win32Platform::console_write(std::string_view bytes) {
    write_all(::GetStdHandle(STD_OUTPUT_HANDLE), bytes, Operation::console_output);
}

bool Win32Platform::console_is_interactive() {
    return is_console(STD_INPUT_HANDLE) && is_console(STD_OUTPUT_HANDLE);
}

// One key ends the wait, without echo and without waiting for Enter; the console's input mode
// is put back afterwards.
void Win32Platform::wait_for_key() {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    const bool changed =
        ::GetConsoleMode(input, &saved) != 0 &&
        ::SetConsoleMode(input,
                         saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) != 0;
    char key = 0;
    DWORD count = 0;
    ::ReadFile(input, &key, 1, &count, nullptr);
    if (changed) {
        ::SetConsoleMode(input, saved);
    }
}

}  // namespace quillbox
