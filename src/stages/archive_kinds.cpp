#include "stages/archive_kinds.hpp"

namespace quillbox::stages {

namespace {

unsigned char byte_at(std::string_view bytes, std::size_t at) {
    return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
}

// Whether a NUL ends a name that starts at the given offset within its longest length: the
// check that keeps a text file that happens to start like a header from passing for one.
bool name_ends(std::string_view bytes, std::size_t start, std::size_t longest) {
    return start < bytes.size() &&
           bytes.substr(start, longest).find('\0') != std::string_view::npos;
}

// ARC and PAK headers start with ^Z and the member's method: ARC's own 1 to 9, PAK's crushed
// (10) and distilled (11) besides; a 13-byte DOS name ended by NUL follows.
std::optional<std::string_view> arc_kind(std::string_view bytes) {
    if (byte_at(bytes, 0) != 0x1A || !name_ends(bytes, 2, 13)) {
        return std::nullopt;
    }
    const unsigned method = byte_at(bytes, 1);
    if (method >= 1 && method <= 9) {
        return "ARC";
    }
    if (method == 10 || method == 11) {
        return "PAK";
    }
    return std::nullopt;
}

// HA gives its member count after "HA", then the first member's header: the version in the
// high nibble, the method (0, 1, 2, 14 or 15) in the low one, and after 16 bytes of sizes, CRC
// and time, the member's path ended by NUL.
bool is_ha(std::string_view bytes) {
    if (!bytes.starts_with("HA") || (byte_at(bytes, 2) == 0 && byte_at(bytes, 3) == 0)) {
        return false;
    }
    const unsigned method = byte_at(bytes, 4) & 0x0F;
    return (method <= 2 || method >= 14) && name_ends(bytes, 17, archive_kind_bytes);
}

}  // namespace

std::optional<std::string_view> unread_archive_kind(std::string_view first_bytes) {
    // ARJ's header identifier, 0xEA60 written low byte first, then the size of the main
    // header, which is never empty and at most 2600 bytes.
    const unsigned arj_header_size = byte_at(first_bytes, 2) | byte_at(first_bytes, 3) << 8;
    if (byte_at(first_bytes, 0) == 0x60 && byte_at(first_bytes, 1) == 0xEA && arj_header_size > 0 &&
        arj_header_size <= 2600) {
        return "ARJ";
    }
    // ZOO's archive identifier 0xFDC4A7DC, low byte first, after 20 bytes of text.
    if (first_bytes.size() >= 24 && first_bytes.substr(20, 4) == "\xDC\xA7\xC4\xFD") {
        return "ZOO";
    }
    if (first_bytes.starts_with("HLSQZ")) {
        return "SQZ";
    }
    if (first_bytes.starts_with("UC2\x1A")) {
        return "UC2";
    }
    if (is_ha(first_bytes)) {
        return "HA";
    }
    return arc_kind(first_bytes);
}

}  // namespace quillbox::stages
