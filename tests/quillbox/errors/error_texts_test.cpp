#include "quillbox/errors/error_texts.hpp"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

TEST(ErrorTextTable, HoldsNothingUntilLoaded) {
    const ErrorTextTable table;
    EXPECT_EQ(table.text_of(53), "");
    EXPECT_EQ(table.text_of(1), "");
}

TEST(ErrorTextTable, LoadedTextsAreExactAndUntrimmedOfNothingButTheStoredBlank) {
    ErrorTextTable table;
    table.load();
    const struct {
        ErrorCode code;
        std::string_view text;
    } cases[] = {
        {0, ""},
        {1, "NEXT without FOR"},
        {5, "Illegal function call"},
        {14, "Out of string space"},
        {15, ""},
        {24, "Device timeout"},
        {37, "Argument-count mismatch"},
        {41, ""},
        {49, ""},
        {50, "FIELD overflow"},
        {53, "File not found"},
        {55, "File already open"},
        {60, ""},
        {61, "Disk full"},
        {62, "Input past end of file"},
        {69, "Communication-buffer overflow"},
        {72, "Disk-media error"},
        {75, "Path/File access error"},
        {76, "Path not found"},
        {77, ""},
        {65535, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(table.text_of(c.code), c.text);
    }
}

TEST(ErrorTextTable, ExactlyTheCodesWithoutATextAreEmpty) {
    ErrorTextTable table;
    table.load();
    std::vector<ErrorCode> empty;
    for (ErrorCode code = 1; code <= ErrorTextTable::highest_code; ++code) {
        const std::string_view text = table.text_of(code);
        if (text.empty()) {
            empty.push_back(code);
        } else {
            EXPECT_NE(text.front(), ' ') << code;
            EXPECT_NE(text.back(), ' ') << code;
            EXPECT_LE(text.size(), 29u) << code;
        }
    }
    EXPECT_EQ(empty, (std::vector<ErrorCode>{15, 21, 22, 23, 28, 31, 32, 34, 36, 41, 42,
                                             43, 44, 45, 46, 47, 48, 49, 60, 65, 66}));
}

}  // namespace
}  // namespace quillbox
