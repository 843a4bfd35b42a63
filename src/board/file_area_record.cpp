/*
 * Reads and writes the area directory inside fixed-size records, and finds an area's number by
 * walking the list record by record. The comparison is byte for byte, so letter case and a
 * trailing separator count.
 */
#include "board/file_area_record.hpp"

#include <algorithm>

namespace quillbox::board {

std::string_view area_path_of(std::string_view record, std::string& padded) {
    // The cast keeps a length byte from 0x80 up from turning into a huge size; 200, for example,
    // is held to 67.
    const std::size_t length =
        record.size() > area_path_length_offset
            ? std::min<std::size_t>(static_cast<unsigned char>(record[area_path_length_offset]),
                                    longest_area_path)
            : 0;
    const std::string_view path =
        record.substr(std::min(record.size(), area_path_offset)).substr(0, length);
    if (path.size() == length) {
        return path;
    }
    // A 40-byte record with length 10 has 8 path bytes, so two zeros are added. The returned view
    // then points into padded, which must outlive it.
    padded.assign(path);
    padded.resize(length, '\0');
    return padded;
}

std::optional<std::int16_t> area_number_of(std::string_view file_area_list,
                                           std::string_view upload_directory) {
    std::string padded;
    for (std::size_t area = 1; area <= most_file_areas; ++area) {
        const std::size_t start = (area - 1) * file_area_record_size;
        // substr throws for a start past the end, so the start is held to the list's size and
        // yields an empty record, which ends the search.
        const std::string_view record =
            file_area_list.substr(std::min(start, file_area_list.size()), file_area_record_size);
        if (record.size() < area_path_length_offset) {
            break;
        }
        if (area_path_of(record, padded) == upload_directory) {
            return static_cast<std::int16_t>(area);
        }
    }
    return std::nullopt;
}

std::string file_area_record(std::string_view area_path) {
    std::string record(file_area_record_size, '\0');
    // A path over 67 bytes would run past its field, so the caller must keep to that limit.
    record[area_path_length_offset] = static_cast<char>(area_path.size());
    record.replace(area_path_offset, area_path.size(), area_path);
    return record;
}

}  // namespace quillbox::board
