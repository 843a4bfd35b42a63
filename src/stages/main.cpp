/*
 * Wraps the arguments in a System and returns run_command's result as exit code.
 */
#include "stages/commands.hpp"
#include "stages/system.hpp"

int main(int argc, char** argv) {
    const auto system = quillbox::stages::this_system(argc, argv);
    return quillbox::stages::run_command(*system);
}
