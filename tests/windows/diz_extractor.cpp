// Stands in for an extractor of an archive kind the stages do not read, as a sysop would name
// it in QUILLBOX_EXTRACT_<KIND>: "<program> MODE UPLOAD". It says on standard output which
// upload it got and in which folder it runs, then, by MODE:
//   diz   writes FILE_ID.DIZ naming the upload's first two bytes in hex, and ends with 0;
//   large writes a FILE_ID.DIZ of 65 KiB, and ends with 0;
//   fail  writes FILE_ID.DIZ, and ends with 2;
//   hang  waits and never ends.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

bool write_diz(const std::string& text) {
    const HANDLE file = ::CreateFileA("FILE_ID.DIZ", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const auto size = static_cast<DWORD>(text.size());
    const bool whole =
        ::WriteFile(file, text.data(), size, &written, nullptr) != 0 && written == size;
    return ::CloseHandle(file) != 0 && whole;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 3;
    }
    const std::string mode = argv[1];
    char folder[MAX_PATH] = {};
    ::GetCurrentDirectoryA(sizeof folder, folder);
    std::printf("upload %s in %s\n", argv[2], folder);
    std::fflush(stdout);
    if (mode == "hang") {
        ::Sleep(INFINITE);
    }
    std::FILE* upload = std::fopen(argv[2], "rb");
    if (upload == nullptr) {
        return 4;
    }
    const int first = std::fgetc(upload);
    const int second = std::fgetc(upload);
    std::fclose(upload);
    char start[16];
    std::snprintf(start, sizeof start, "%02X %02X", first & 0xFF, second & 0xFF);
    if (mode == "large") {
        return write_diz(std::string(65 * 1024, 'x')) ? 0 : 1;
    }
    if (!write_diz("ARJ GAME\r\nStarts with " + std::string(start) + "\r\n")) {
        return 1;
    }
    return mode == "fail" ? 2 : 0;
}
