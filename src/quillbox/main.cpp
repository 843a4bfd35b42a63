#include "quillbox/platform/system_platform.hpp"
#include "quillbox/run/driver.hpp"

int main(int argc, char** argv) {
    return quillbox::run_program(quillbox::system_platform(argc, argv));
}
