#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillbox::stages {

// What a board's callers see is code page 437, byte for byte; an uploader's editor today often
// writes UTF-8.

// The text written in code page 437, when it is valid UTF-8: each character becomes its byte,
// a character code page 437 has no form for becomes '?', and a byte-order mark in front goes.
// Nothing when the text is no UTF-8, which is then code page 437 already.
std::optional<std::string> utf8_as_code_page_437(std::string_view text);

}  // namespace quillbox::stages
