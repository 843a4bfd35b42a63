#include "platform/win32/win32_platform.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <windows.h>

#include "errors/raised_error.hpp"
#include "platform/interpreter_program.hpp"
#include "platform/win32/win32_command_tail.hpp"
#include "platform/win32/win32_error_codes.hpp"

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

// DOS never writes or deletes a read-only file. The attribute is read here instead of leaving
// the refusal to the system, because Wine running as root would empty or delete the file.
void refuse_if_read_only(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        throw RaisedError(error_code::path_file_access_error);
    }
}

// WriteFile on a disk that fills up can take part of the bytes and fail only on the next call,
// so the bytes are offered until all are taken. A call that takes none has met a full disk.
void write_all(HANDLE handle, std::string_view bytes, Operation operation) {
    constexpr std::size_t largest_write = 1 << 30;
    while (!bytes.empty()) {
        const auto size = static_cast<DWORD>(std::min(bytes.size(), largest_write));
        DWORD written = 0;
        if (::WriteFile(handle, bytes.data(), size, &written, nullptr) == 0) {
            raise_last_error(operation);
        }
        if (written == 0) {
            throw RaisedError(win32::code_for(operation, ERROR_DISK_FULL));
        }
        bytes.remove_prefix(written);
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
    const std::string name = system_path(path);
    if (!reading) {
        refuse_if_read_only(name);
    }
    // No sharing, as DOS opens files: a file another process holds is refused with a sharing
    // violation, and nobody else can open this one while the program holds it.
    const HANDLE handle =
        ::CreateFileA(name.c_str(), reading ? GENERIC_READ : GENERIC_WRITE, 0, nullptr,
                      reading ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        raise_last_error(reading ? Operation::open_for_reading : Operation::open_for_writing);
    }
    // NUL, CON, COM1 and the other device names open a device in any directory.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        throw RaisedError(error_code::path_file_access_error);
    }
    return reinterpret_cast<FileHandle>(handle);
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
    if (::CloseHandle(system_handle(handle)) == 0) {
        raise_last_error(Operation::transfer);
    }
}

void Win32Platform::remove(const DosPath& path) {
    const std::string name = system_path(path);
    refuse_if_read_only(name);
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
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hProcess);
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
