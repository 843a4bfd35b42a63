#pragma once

#include <cstddef>
#include <string_view>

#include "quillbox/platform/platform.hpp"

namespace quillbox {

// Writes messages as sequences of items onto 80-column console lines: an item that would
// not fit in the room left starts a new line, and no item is ever split.
class ConsoleWriter {
  public:
    static constexpr std::size_t line_width = 80;

    explicit ConsoleWriter(Platform& platform);

    void text(std::string_view item);
    // Decimal with a blank in front, where a minus sign would stand, and one behind.
    void number(unsigned value);
    void end_line();
    // Ends the current line only when it holds characters.
    void start_fresh_line();
    void line(std::string_view whole_line);

  private:
    // The item, then the line end when asked for, in one write where they fit together.
    void put(std::string_view item, bool then_end_line);

    Platform& platform_;
    std::size_t column_ = 0;
};

}  // namespace quillbox
