#include "platform/posix_host.hpp"
#include "run/driver.hpp"

int main(int argc, char** argv) {
    quillbox::PosixHost host(argc, argv);
    return quillbox::run_program(host);
}
