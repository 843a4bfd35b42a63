#include "stages/text_lines.hpp"

#include <algorithm>
#include <cstring>

#include "quillbox/errors/raised_error.hpp"
#include "quillbox/platform/file_channel.hpp"
#include "quillbox/platform/platform.hpp"

namespace quillbox::stages {

namespace {

// QuillBox's platform, serving one file from memory, so that the lines are read by QuillBox's
// own file channel rather than by a second copy of its rules.
class BytesAsFile final : public Platform {
  public:
    explicit BytesAsFile(std::string_view bytes) : bytes_(bytes) {}

    FileHandle open(const DosPath&, OpenMode mode) override {
        if (mode != OpenMode::read) {
            throw RaisedError(error_code::path_file_access_error);
        }
        position_ = 0;
        return 1;
    }
    std::size_t read(FileHandle, char* buffer, std::size_t size) override {
        const std::size_t count = std::min(size, bytes_.size() - position_);
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        return count;
    }
    void write(FileHandle, std::string_view) override { refuse(); }
    void close(FileHandle) override {}
    void remove(const DosPath&) override { refuse(); }
    void visit_environment(EnvironmentVisitor visitor) override {
        const char* const none[] = {nullptr};
        visitor(none);
    }
    std::string command_tail() override { return {}; }
    bool variable_names_ignore_case() const override { return false; }
    void run_interpreter(const std::optional<std::string>&, std::string_view) override { refuse(); }
    std::string_view interpreter_syntax() const override { return {}; }
    void console_write(std::string_view) override {}
    bool console_is_interactive() override { return false; }
    void wait_for_key() override {}

  private:
    [[noreturn]] static void refuse() { throw RaisedError(error_code::illegal_function_call); }

    std::string_view bytes_;
    std::size_t position_ = 0;
};

// The text QuillBox sees of a file: NULs dropped, nothing from the first 0x1A on.
std::string dos_text(std::string_view bytes) {
    const std::string_view before_mark = bytes.substr(0, bytes.find('\x1a'));
    std::string text;
    text.reserve(before_mark.size());
    std::copy_if(before_mark.begin(), before_mark.end(), std::back_inserter(text),
                 [](char c) { return c != '\0'; });
    return text;
}

}  // namespace

std::vector<std::string> quillbox_lines(std::string_view bytes, std::size_t most) {
    BytesAsFile file(bytes);
    FileChannel channel(file);
    channel.open_for_reading(DosPath{{"DOOR.SYS"}});
    std::vector<std::string> lines;
    while (lines.size() < most && !channel.at_end_of_text()) {
        lines.push_back(channel.read_line());
    }
    channel.close();
    return lines;
}

bool has_unix_line_ends(std::string_view bytes) {
    const std::string text = dos_text(bytes);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') {
            return true;
        }
    }
    return false;
}

std::string with_dos_line_ends(std::string_view bytes) {
    std::string copy;
    copy.reserve(bytes.size() + bytes.size() / 16 + 2);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (c == '\r' || c == '\n') {
            copy += "\r\n";
            if (c == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
                ++at;
            }
        } else {
            copy += c;
        }
    }
    if (!copy.empty() && !copy.ends_with("\r\n")) {
        copy += "\r\n";
    }
    return copy;
}

std::string unix_to_dos_line_ends(std::string_view bytes) {
    std::string copy;
    copy.reserve(bytes.size() + bytes.size() / 16);
    char previous = '\0';
    for (const char c : bytes) {
        if (c == '\0') {
            continue;
        }
        if (c == '\n' && previous != '\r') {
            copy += '\r';
        }
        copy += c;
        previous = c;
    }
    return copy;
}

}  // namespace quillbox::stages
