#include "platform/console_writer.hpp"

#include <algorithm>
#include <string>

namespace quillbox {

namespace {

constexpr std::string_view line_end = "\r\n";

}  // namespace

ConsoleWriter::ConsoleWriter(Platform& platform) : platform_(platform) {}

void ConsoleWriter::text(std::string_view item) {
    if (column_ > 0 && item.size() > line_width - std::min(column_, line_width)) {
        end_line();
    }
    std::string bytes;
    bytes.reserve(item.size());
    std::size_t column = column_;
    for (const char c : item) {
        if (c == '\r' || c == '\n') {
            bytes += line_end;
            column = 0;
        } else {
            bytes += c;
            ++column;
        }
    }
    platform_.console_write(bytes);
    // Only what reached the console moves the column.
    column_ = column;
}

void ConsoleWriter::number(unsigned value) {
    std::string item = " ";
    item += std::to_string(value);
    item += ' ';
    text(item);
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
