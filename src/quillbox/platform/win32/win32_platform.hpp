#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/caller_name.hpp"
#include "quillbox/platform/platform.hpp"

namespace quillbox {

// The operating-system primitives on Windows. Paths are DOS paths on the current drive. The
// platform holds nothing of its own, so making it cannot fail: it is made before the error
// trap is armed, and everything it needs is asked of the system when it is used.
class Win32Platform final : public Platform {
  public:
    FileHandle open(const DosPath& path, OpenMode mode) override;
    std::size_t read(FileHandle handle, char* buffer, std::size_t size) override;
    void write(FileHandle handle, std::string_view bytes) override;
    void close(FileHandle handle) override;
    void remove(const DosPath& path) override;

    void visit_environment(EnvironmentVisitor visitor) override;
    std::string command_tail() override;
    // Windows looks environment names up ignoring case, and holds ComSpec, not COMSPEC.
    bool variable_names_ignore_case() const override { return true; }

    void run_interpreter(const std::optional<std::string>& comspec,
                         std::string_view command) override;
    // cmd.exe redirects and pipes, runs a second command after &, escapes with ^, expands
    // variables between % signs, regroups words between quotation marks, and ends a command
    // at a line break.
    std::string_view interpreter_syntax() const override {
        return board::refused_in_caller_names_on_windows;
    }

    void console_write(std::string_view bytes) override;
    bool console_is_interactive() override;
    void wait_for_key() override;
};

}  // namespace quillbox
