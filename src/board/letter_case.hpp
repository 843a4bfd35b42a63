#pragma once

#include <algorithm>
#include <string_view>

namespace quillbox::board {

// DOS folds only the letters a to z; bytes from 0x80 up belong to no code page here and stay.
constexpr char to_upper_ascii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool same_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return to_upper_ascii(x) == to_upper_ascii(y); });
}

}  // namespace quillbox::board
