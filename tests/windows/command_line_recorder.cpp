// Stands in for the command interpreter: writes its command line exactly as it was given,
// before any splitting into words, into COMMAND_LINE.TXT in its current directory.

#include <windows.h>

#include <cstring>

int main() {
    const char* line = ::GetCommandLineA();
    const HANDLE file = ::CreateFileA("COMMAND_LINE.TXT", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::strlen(line));
    const bool whole = ::WriteFile(file, line, size, &written, nullptr) != 0 && written == size;
    return ::CloseHandle(file) != 0 && whole ? 0 : 1;
}
