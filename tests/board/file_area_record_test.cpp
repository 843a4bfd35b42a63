/*
 * Writes area paths into fixed-size records and reads them back, then damages records to see how
 * the reader copes with a wrong length byte or missing bytes.
 */
#include "board/file_area_record.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillbox::board {
namespace {

TEST(FileAreaRecord, AreaPathReadsBackFromItsRecord) {
    for (const std::string& path : {std::string("C:\\FILES\\UPLOADS\\"), std::string(),
                                    std::string(longest_area_path, 'P')}) {
        SCOPED_TRACE(path);
        const std::string record = file_area_record(path);
        ASSERT_EQ(record.size(), file_area_record_size);
        EXPECT_EQ(static_cast<unsigned char>(record[area_path_length_offset]), path.size());
        std::string padded;
        EXPECT_EQ(area_path_of(record, padded), path);
        // Nothing but the length byte and the path.
        EXPECT_EQ(record.find_first_not_of('\0', area_path_offset + path.size()),
                  std::string::npos);
        // An empty path leaves a record of nothing but NULs, since its length byte is zero too.
        EXPECT_EQ(record.find_first_not_of('\0'),
                  path.empty() ? std::string::npos : area_path_length_offset);
    }
}

TEST(FileAreaRecord, LengthByteIsHeldToTheFieldAndAShortRecordToNuls) {
    std::string record = file_area_record("C:\\UP\\");
    record[area_path_length_offset] = static_cast<char>(200);
    std::string padded;
    EXPECT_EQ(area_path_of(record, padded).size(), longest_area_path);
    const std::string cut = file_area_record("C:\\UP\\").substr(0, area_path_offset + 3);
    // The length byte still says 6 but only three path bytes are left, so NULs make up the rest.
    EXPECT_EQ(area_path_of(cut, padded), std::string("C:\\\0\0\0", 6));
    // With the length byte itself cut off, the length counts as zero.
    EXPECT_EQ(area_path_of(cut.substr(0, area_path_length_offset), padded), "");
}

}  // namespace
}  // namespace quillbox::board
