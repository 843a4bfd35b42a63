#include "os/win32/whole_write.hpp"

#include <algorithm>
#include <cstddef>

namespace quillbox::os {

DWORD write_all(HANDLE handle, std::string_view bytes) {
    constexpr std::size_t largest_write = 1 << 30;
    while (!bytes.empty()) {
        const auto size = static_cast<DWORD>(std::min(bytes.size(), largest_write));
        DWORD written = 0;
        if (::WriteFile(handle, bytes.data(), size, &written, nullptr) == 0) {
            return ::GetLastError();
        }
        if (written == 0) {
            return ERROR_DISK_FULL;
        }
        bytes.remove_prefix(written);
    }
    return ERROR_SUCCESS;
}

}  // namespace quillbox::os
