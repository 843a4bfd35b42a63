#pragma once

#include <array>
#include <string>
#include <string_view>

#include "quillbox/errors/raised_error.hpp"

namespace quillbox {

// The texts the unexpected-error report shows, one slot per code from 0 to 76. Every slot is
// empty until the table is loaded.
class ErrorTextTable {
  public:
    static constexpr ErrorCode highest_code = 76;

    void load();
    // Empty for a code with no text, and for codes beyond the table.
    std::string_view text_of(ErrorCode code) const;

  private:
    std::array<std::string, highest_code + 1> slots_;
};

}  // namespace quillbox
