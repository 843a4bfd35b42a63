#include "quillbox/platform/console_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "board/dos_text.hpp"

namespace quillbox {

namespace {

constexpr std::string_view line_end = board::dos_line_end;

bool is_line_break(char c) {
    return c == '\r' || c == '\n';
}

// Gathers console bytes in a small buffer of its own and writes them whenever it fills, so
// that joining pieces needs no memory.
class ConsoleBuffer {
  public:
    static constexpr std::size_t size = 512;

    explicit ConsoleBuffer(Platform& platform) : platform_(platform) {}

    void add(std::string_view piece) {
        for (const char c : piece) {
            if (used_ == bytes_.size()) {
                flush();
            }
            bytes_[used_++] = c;
        }
    }
    void flush() {
        if (used_ > 0) {
            platform_.console_write(std::string_view(bytes_.data(), used_));
            used_ = 0;
        }
    }

  private:
    Platform& platform_;
    std::array<char, size> bytes_;
    std::size_t used_ = 0;
};

}  // namespace

ConsoleWriter::ConsoleWriter(Platform& platform) : platform_(platform) {}

// Nothing here allocates: the report of a failure to find memory goes through these too.
void ConsoleWriter::text(std::string_view item) {
    put(item, false);
}

void ConsoleWriter::put(std::string_view item, bool then_end_line) {
    if (column_ > 0 && item.size() > line_width - std::min(column_, line_width)) {
        end_line();
    }
    const auto last_break = std::find_if(item.rbegin(), item.rend(), is_line_break);
    const bool plain = last_break == item.rend();
    if (plain && !(then_end_line && item.size() + line_end.size() <= ConsoleBuffer::size)) {
        platform_.console_write(item);
        column_ += item.size();
        if (then_end_line) {
            end_line();
        }
        return;
    }
    // Line breaks inside the item become CR LF, and a line's own end joins it in the same
    // write. The column moves only once every byte is out.
    ConsoleBuffer bytes(platform_);
    for (const char c : item) {
        bytes.add(is_line_break(c) ? line_end : std::string_view(&c, 1));
    }
    if (then_end_line) {
        bytes.add(line_end);
    }
    bytes.flush();
    column_ = then_end_line ? 0 : static_cast<std::size_t>(last_break - item.rbegin());
}

void ConsoleWriter::number(unsigned value) {
    std::array<char, 16> item{};
    item[0] = ' ';
    char* const end = std::to_chars(item.data() + 1, item.data() + item.size() - 1, value).ptr;
    *end = ' ';
    text(std::string_view(item.data(), static_cast<std::size_t>(end + 1 - item.data())));
}

void ConsoleWriter::end_line() {
    platform_.console_write(line_end);
    column_ = 0;
}

void ConsoleWriter::start_fresh_line() {
    if (column_ > 0) {
        end_line();
    }
}

void ConsoleWriter::line(std::string_view whole_line) {
    put(whole_line, true);
}

}  // namespace quillbox
