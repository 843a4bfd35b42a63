#include "stages/code_page_437.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace quillbox::stages {

namespace {

// The characters of the bytes 0x80 to 0xFF.
constexpr std::array<char32_t, 128> upper_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

// Characters that code page 437 has no byte of its own for, but that editors put where a
// DOS text had one: the same letter under another name, typographic quotes and dashes.
constexpr std::pair<char32_t, std::string_view> stand_ins[] = {
    {0x03B2, "\xE1"},  // Greek beta, drawn as sharp s
    {0x03BC, "\xE6"},  // Greek mu, drawn as the micro sign
    {0x2126, "\xEA"},  // ohm sign, drawn as omega
    {0x2018, "'"},    {0x2019, "'"},  {0x201A, "'"},  {0x201B, "'"},
    {0x201C, "\""},   {0x201D, "\""}, {0x201E, "\""}, {0x201F, "\""},
    {0x2010, "-"},    {0x2011, "-"},  {0x2012, "-"},  {0x2013, "-"},
    {0x2014, "-"},    {0x2015, "-"},  {0x2212, "-"},  {0x2026, "..."},
};

constexpr char32_t byte_order_mark = 0xFEFF;

std::string in_code_page_437(char32_t character) {
    if (character < 0x80) {
        return std::string(1, static_cast<char>(character));
    }
    for (std::size_t at = 0; at < upper_half.size(); ++at) {
        if (upper_half[at] == character) {
            return std::string(1, static_cast<char>(0x80 + at));
        }
    }
    for (const auto& [stand_in_for, bytes] : stand_ins) {
        if (stand_in_for == character) {
            return std::string(bytes);
        }
    }
    return "?";
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The character that starts at `at`, which moves past it; nothing where the bytes are no
// UTF-8: a stray continuation byte, a sequence cut short, one longer than needed, a surrogate
// or a code point beyond Unicode's.
std::optional<char32_t> next_character(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t character = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        character = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        character = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        character = lead & 0x07;
        least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - at < length) {
        return std::nullopt;
    }
    for (std::size_t next = 1; next < length; ++next) {
        const auto byte = static_cast<unsigned char>(text[at + next]);
        if (!is_continuation(byte)) {
            return std::nullopt;
        }
        character = (character << 6) | (byte & 0x3F);
    }
    if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
        return std::nullopt;
    }
    at += length;
    return character;
}

}  // namespace

std::optional<std::string> utf8_as_code_page_437(std::string_view text) {
    std::string converted;
    converted.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        const std::optional<char32_t> character = next_character(text, at);
        if (!character) {
            return std::nullopt;
        }
        if (*character != byte_order_mark || start != 0) {
            converted += in_code_page_437(*character);
        }
    }
    return converted;
}

}  // namespace quillbox::stages
