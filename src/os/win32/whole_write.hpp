#pragma once

#include <string_view>

#include <windows.h>

namespace quillbox::os {

// Writes every byte. WriteFile on a disk that fills up can take part of the bytes and fail only
// on the next call, so the bytes are offered until all are taken; a call that takes none has
// met a full disk. ERROR_SUCCESS, or the error of the write that failed.
DWORD write_all(HANDLE handle, std::string_view bytes);

}  // namespace quillbox::os
