#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/caller_name.hpp"
#include "quillbox/platform/platform.hpp"
#include "quillbox/platform/posix/posix_drive.hpp"

namespace quillbox {

// The operating-system primitives on a POSIX system. The current drive is the directory named
// by QUILLBOX_DRIVE, or the root directory when that is unset or empty.
class PosixPlatform final : public Platform {
  public:
    // The arguments are kept, not copied, so they must outlive the platform as main's do.
    PosixPlatform(int argc, char** argv);

    FileHandle open(const DosPath& path, OpenMode mode) override;
    std::size_t read(FileHandle handle, char* buffer, std::size_t size) override;
    void write(FileHandle handle, std::string_view bytes) override;
    void close(FileHandle handle) override;
    void remove(const DosPath& path) override;

    void visit_environment(EnvironmentVisitor visitor) override;
    std::string command_tail() override;
    // POSIX environment names are case-sensitive.
    bool variable_names_ignore_case() const override { return false; }

    void run_interpreter(const std::optional<std::string>& comspec,
                         std::string_view command) override;
    // The interpreter is started without a shell, so only the DOS interpreter's own syntax is
    // kept out of the command: redirection and pipes.
    std::string_view interpreter_syntax() const override {
        return board::refused_in_caller_names_on_posix;
    }

    void console_write(std::string_view bytes) override;
    bool console_is_interactive() override;
    void wait_for_key() override;

  private:
    int argc_;
    char** argv_;
    PosixDrive drive_;
    // The file open for reading, and how much of the size it had when opened is still unread.
    FileHandle reading_ = -1;
    std::uint64_t left_to_read_ = 0;
};

}  // namespace quillbox
