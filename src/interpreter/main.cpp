#include <string>
#include <vector>

#include "interpreter/interpreter.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.emplace_back(argv[index]);
    }
    return quillbox::interpreter::run_command(arguments);
}
