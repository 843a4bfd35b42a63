/*
 * Builds the POSIX platform on first use and returns that one object.
 */
#include "quillbox/platform/posix/posix_platform.hpp"
#include "quillbox/platform/system_platform.hpp"

namespace quillbox {

Platform& system_platform(int argc, char** argv) {
    static PosixPlatform platform(argc, argv);
    return platform;
}

}  // namespace quillbox
