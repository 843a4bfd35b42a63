// Holds one file the way another program on a board would: opens the file named by its one
// argument for reading and writing with no sharing, writes "held" and a line end, and waits for
// a line on standard input. Then it writes what the file holds, read through its own handle,
// and ends. A file it cannot open ends it with exit code 1 before anything is written.

#include <windows.h>

#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const HANDLE file = ::CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD count = 0;
    ::WriteFile(output, "held\r\n", 6, &count, nullptr);

    char key = 0;
    while (::ReadFile(input, &key, 1, &count, nullptr) != 0 && count == 1 && key != '\n') {
    }

    std::string content;
    char buffer[4096];
    while (::ReadFile(file, buffer, sizeof buffer, &count, nullptr) != 0 && count > 0) {
        content.append(buffer, count);
    }
    ::WriteFile(output, content.data(), static_cast<DWORD>(content.size()), &count, nullptr);
    ::CloseHandle(file);
    return 0;
}
