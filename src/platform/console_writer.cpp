#include "platform/console_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace quillbox {

namespace {

constexpr std::string_view line_end = "\r\n";

bool is_line_break(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

ConsoleWriter::ConsoleWriter(Platform& platform) : platform_(platform) {}

// Nothing here allocates: the report of a failure to find memory goes through these too.
void ConsoleWriter::text(std::string_view item) {
    if (column_ > 0 && item.size() > line_width - std::min(column_, line_width)) {
        end_line();
    }
    const auto last_break = std::find_if(item.rbegin(), item.rend(), is_line_break);
    if (last_break == item.rend()) {
        platform_.console_write(item);
        column_ += item.size();
        return;
    }
    // Line breaks inside the item become CR LF. The bytes go out in as few writes as a
    // small buffer allows, and the column moves only once all of them are out.
    std::array<char, 512> bytes;
    std::size_t used = 0;
    for (const char c : item) {
        if (used + line_end.size() > bytes.size()) {
            platform_.console_write(std::string_view(bytes.data(), used));
            used = 0;
        }
        if (is_line_break(c)) {
            used = static_cast<std::size_t>(
                std::copy(line_end.begin(), line_end.end(), bytes.begin() + used) - bytes.begin());
        } else {
            bytes[used++] = c;
        }
    }
    platform_.console_write(std::string_view(bytes.data(), used));
    column_ = static_cast<std::size_t>(last_break - item.rbegin());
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
    text(whole_line);
    end_line();
}

}  // namespace quillbox
