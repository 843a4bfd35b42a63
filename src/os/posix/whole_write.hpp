#pragma once

#include <string_view>

namespace quillbox::os {

// Writes every byte, going on after a short write and after a write a signal interrupted:
// 0, or the errno value of the write that failed.
int write_all(int descriptor, std::string_view bytes);

}  // namespace quillbox::os
