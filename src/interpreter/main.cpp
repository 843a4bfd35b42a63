/*
 * Starts the interpreter with the program's arguments and gives it a way to run the linked-in
 * second stage in this process. That function rebuilds an argument vector as main would get it, so
 * the stages code needs no other entry.
 */
#include <string>
#include <vector>

#include "interpreter/interpreter.hpp"
#include "stages/commands.hpp"
#include "stages/system.hpp"

namespace {

// The stages program's second stage, linked in, started as `quillbox-stages second` would be.
int own_second_stage(char* program, const std::vector<std::string>& arguments) {
    std::vector<std::string> texts{"second"};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers{program};
    // The pointers lead into texts, which must not grow from here on and must live until the run
    // is over.
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    // The closing null is not counted: for the one argument "5" the vector holds the program,
    // "second", "5" and null, and the count is 3.
    const auto system =
        quillbox::stages::this_system(static_cast<int>(pointers.size() - 1), pointers.data());
    return quillbox::stages::run_command(*system);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.emplace_back(argv[index]);
    }
    return quillbox::interpreter::run_command(
        arguments,
        [argv](const std::vector<std::string>& words) { return own_second_stage(argv[0], words); });
}
