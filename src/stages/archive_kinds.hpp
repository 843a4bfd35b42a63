#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quillbox::stages {

// How many of a file's first bytes tell the kinds below apart.
inline constexpr std::size_t archive_kind_bytes = 64;

// The DOS archive kinds libarchive cannot read, by the names the stages give them.
inline constexpr std::string_view unread_archive_kinds[] = {"ARJ", "ARC", "ZOO", "HA",
                                                            "SQZ", "UC2", "PAK"};

// The name of the DOS archive kind whose signature the first bytes of a file carry, among those
// libarchive cannot read (ARJ, ARC, PAK, ZOO, HA, SQZ, UC2); nothing when they carry none.
std::optional<std::string_view> unread_archive_kind(std::string_view first_bytes);

}  // namespace quillbox::stages
