/*
 * Builds the host platform from the program's arguments and exits with run_program's result.
 */
#include "platform/host_platform.hpp"
#include "run/driver.hpp"

int main(int argc, char** argv) {
    return quillbox::run_program(quillbox::host_platform(argc, argv));
}
