#pragma once

#include <windows.h>

#include <string>

namespace quillbox::testing {

// A new directory under the temporary directory, for one test case. It is made by
// CreateDirectoryA itself, which refuses a name already taken: cases run in parallel
// processes, and a name handed out first (GetTempFileNameA) could be taken by another before
// it is made. Empty when the system gives no temporary directory.
inline std::string make_scratch_directory(const std::string& prefix) {
    char temp[MAX_PATH + 1];
    if (::GetTempPathA(sizeof temp, temp) == 0) {
        return {};
    }
    for (unsigned number = 0;; ++number) {
        std::string directory = std::string(temp) + prefix +
                                std::to_string(::GetCurrentProcessId()) + "-" +
                                std::to_string(number);
        if (::CreateDirectoryA(directory.c_str(), nullptr) != 0) {
            return directory;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            return {};
        }
    }
}

}  // namespace quillbox::testing
