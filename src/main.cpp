#include "platform/posix_platform.hpp"
#include "run/driver.hpp"

int main(int argc, char** argv) {
    quillbox::PosixPlatform platform(argc, argv);
    return quillbox::run_program(platform);
}
