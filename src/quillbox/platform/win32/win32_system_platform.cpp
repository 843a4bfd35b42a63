#include "quillbox/platform/system_platform.hpp"
#include "quillbox/platform/win32/win32_platform.hpp"

namespace quillbox {

// The command line is read from the system when it is needed, not from main's arguments.
Platform& system_platform(int, char**) {
    static Win32Platform platform;
    return platform;
}

}  // namespace quillbox
