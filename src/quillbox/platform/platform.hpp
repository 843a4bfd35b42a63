#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillbox/platform/dos_path.hpp"

namespace quillbox {

enum class OpenMode {
    read,   // never creates or changes the file
    write,  // creates the file, or empties it when it exists
};

// Wide enough for a POSIX descriptor and a Win32 handle alike.
using FileHandle = std::intptr_t;

// What looks through the environment: it is given the entries in order, each "NAME=value" as
// the system holds it and ended by a NUL, in a list that a null pointer ends. It is held by
// reference, so it lasts as long as the object it was made from.
class EnvironmentVisitor {
  public:
    // Not explicit, so that a lambda can be given wherever a visitor is asked for.
    template <typename Visit>
    EnvironmentVisitor(const Visit& visit)
        : visit_(&visit), call_([](const void* held, const char* const* entries) {
              (*static_cast<const Visit*>(held))(entries);
          }) {}

    void operator()(const char* const* entries) const { call_(visit_, entries); }

  private:
    const void* visit_;
    void (*call_)(const void*, const char* const*);
};

// The operating-system primitives. Every failure raises a RaisedError with the program's code for
// that kind of operation; nothing returns a failure value.
class Platform {
  public:
    virtual ~Platform() = default;

    virtual FileHandle open(const DosPath& path, OpenMode mode) = 0;
    // Fills up to size bytes; returns 0 only at the end of the file.
    virtual std::size_t read(FileHandle handle, char* buffer, std::size_t size) = 0;
    // Writes every byte or raises; a disk that fills part-way raises 61.
    virtual void write(FileHandle handle, std::string_view bytes) = 0;
    // The handle is released even when closing raises.
    virtual void close(FileHandle handle) = 0;
    virtual void remove(const DosPath& path) = 0;

    // Shows the visitor the environment's entries where they stand; they last only while it
    // looks at them.
    virtual void visit_environment(EnvironmentVisitor visitor) = 0;
    // The text after the program name on the command line, not yet normalised.
    virtual std::string command_tail() = 0;
    // Whether environment names match ignoring the case of the letters a to z, as the system
    // itself looks them up, or only in exactly the case asked for.
    virtual bool variable_names_ignore_case() const = 0;

    // Starts the command interpreter with "/C" and the command, and waits for it to end.
    // Without a COMSPEC value the interpreter is \COMMAND.COM on the current drive.
    virtual void run_interpreter(const std::optional<std::string>& comspec,
                                 std::string_view command) = 0;
    // The characters the system's command interpreter gives a meaning of its own beyond
    // separating words, so that a caller name holding one would have a say in the command.
    virtual std::string_view interpreter_syntax() const = 0;

    virtual void console_write(std::string_view bytes) = 0;
    // True when standard input and standard output are both the interactive console.
    virtual bool console_is_interactive() = 0;
    virtual void wait_for_key() = 0;
};

}  // namespace quillbox
