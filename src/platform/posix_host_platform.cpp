/*
 * Returns one shared platform, built from the first call's arguments.
 */
#include "platform/host_platform.hpp"
#include "platform/posix_platform.hpp"

namespace quillbox {

Platform& host_platform(int argc, char** argv) {
    static PosixPlatform platform(argc, argv);
    return platform;
}

}  // namespace quillbox
