#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox::board {

// FILEAREA.DAT holds one 303-byte record per file area, in area order from 1: a leading block,
// the length byte of the area's directory at offset 31, the directory's text from offset 32 in a
// field of 67 bytes, and a trailing block.
inline constexpr std::size_t file_area_record_size = 303;
inline constexpr std::size_t area_path_length_offset = 31;
inline constexpr std::size_t area_path_offset = 32;
inline constexpr std::size_t longest_area_path = 67;
static_assert(area_path_offset + longest_area_path < file_area_record_size);

// The area number is a signed 16-bit count.
inline constexpr std::size_t most_file_areas = 32767;

// The area directory of a record as read: as many bytes as the length byte says, at most the
// field's 67. A record cut short by the end of the file reads its missing bytes as 0x00; only then
// is the path copied into padded, to fill them in.
std::string_view area_path_of(std::string_view record, std::string& padded);

// The number of the first area whose directory is the upload's, as QuillBox searches the list:
// record by record from area 1, until a record too short to hold its length byte. Nothing when
// none is, within the areas a number can count.
std::optional<std::int16_t> area_number_of(std::string_view file_area_list,
                                           std::string_view upload_directory);

// A record for the area directory (at most longest_area_path bytes): zero bytes but for the
// length byte and the directory.
std::string file_area_record(std::string_view area_path);

}  // namespace quillbox::board
