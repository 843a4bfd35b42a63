#include "os/win32/links.hpp"

namespace quillbox::os {

namespace {

Handle open_attributes(const std::string& path, DWORD flags) {
    return Handle(::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

}  // namespace

Handle open_entry(const std::string& path) {
    return open_attributes(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

bool link_stands_apart(const std::string& path) {
    const Handle link = open_entry(path);
    if (!link.valid()) {
        return false;
    }
    const Handle target = open_attributes(path, 0);
    if (!target.valid()) {
        return true;
    }
    BY_HANDLE_FILE_INFORMATION of_link{};
    BY_HANDLE_FILE_INFORMATION of_target{};
    return ::GetFileInformationByHandle(link.get(), &of_link) != 0 &&
           ::GetFileInformationByHandle(target.get(), &of_target) != 0 &&
           (of_link.dwVolumeSerialNumber != of_target.dwVolumeSerialNumber ||
            of_link.nFileIndexHigh != of_target.nFileIndexHigh ||
            of_link.nFileIndexLow != of_target.nFileIndexLow);
}

}  // namespace quillbox::os
