/*
 * Gives made-up attribute values to the Windows checks that refuse a path, so no file or link has
 * to exist on disk. One check judges the work file itself, another an entry on the way to it, and
 * both depend on the operation. An empty result means the attributes give no reason to refuse.
 */
#include "quillbox/platform/win32/win32_entry.hpp"

#include <gtest/gtest.h>

#include <windows.h>

namespace quillbox::win32 {
namespace {

// This value has all bits set, among them those for directory, read-only and reparse point. The
// checks have to recognise it before they test single bits, or a missing file would pass for a
// link.
constexpr DWORD missing = INVALID_FILE_ATTRIBUTES;
// A link to a file as Windows shows it; Wine shows the file it names instead.
constexpr DWORD file_link = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT;
// A directory link or junction, as Windows and Wine both show it.
constexpr DWORD directory_link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

constexpr Operation work_file_operations[] = {Operation::open_for_reading,
                                              Operation::open_for_writing, Operation::removal};

const char* name_of(Operation operation) {
    switch (operation) {
        case Operation::open_for_reading:
            return "open for reading";
        case Operation::open_for_writing:
            return "open for writing";
        default:
            break;
    }
    return "delete";
}

TEST(Win32Entry, WorkFileIsRefusedByWhatItsAttributesShow) {
    // No refusal from the attributes. A missing file gets this too, not a not-found code.
    constexpr std::optional<ErrorCode> asked{};
    const struct {
        const char* name;
        DWORD attributes;
        std::optional<ErrorCode> reading, writing, removal;
    } cases[] = {
        {"plain file", FILE_ATTRIBUTE_ARCHIVE, asked, asked, asked},
        {"file with no attribute", FILE_ATTRIBUTE_NORMAL, asked, asked, asked},
        {"missing", missing, asked, asked, asked},
        {"read-only file", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, asked, 75, 75},
        {"directory", FILE_ATTRIBUTE_DIRECTORY, 75, 75, 75},
        // Deleting a link is left to the caller, which removes the link itself.
        {"file link", file_link, 75, 75, asked},
        {"read-only file link", file_link | FILE_ATTRIBUTE_READONLY, 75, 75, asked},
        {"directory link", directory_link, 75, 75, asked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal_of_work_file(Operation::open_for_reading, c.attributes), c.reading);
        EXPECT_EQ(refusal_of_work_file(Operation::open_for_writing, c.attributes), c.writing);
        EXPECT_EQ(refusal_of_work_file(Operation::removal, c.attributes), c.removal);
    }
}

TEST(Win32Entry, LinkOnTheWayStopsAsAPathThatLeadsNowhere) {
    for (const Operation operation : work_file_operations) {
        SCOPED_TRACE(name_of(operation));
        // The same split as for ERROR_PATH_NOT_FOUND in the error tables: 53 for a removal, 76 for
        // both kinds of open.
        const ErrorCode expected = operation == Operation::removal ? 53 : 76;
        EXPECT_EQ(refusal_on_the_way(operation, directory_link), expected);
        EXPECT_EQ(refusal_on_the_way(operation, file_link), expected);
        EXPECT_EQ(refusal_on_the_way(operation, FILE_ATTRIBUTE_DIRECTORY), std::nullopt);
        // A plain file on the way is no link, so this check lets it pass even though it cannot
        // contain anything.
        EXPECT_EQ(refusal_on_the_way(operation, FILE_ATTRIBUTE_ARCHIVE), std::nullopt);
        EXPECT_EQ(refusal_on_the_way(operation, missing), std::nullopt);
    }
}

TEST(Win32Entry, OnlyTheReparsePointAttributeMakesALink) {
    EXPECT_TRUE(is_link(file_link));
    EXPECT_TRUE(is_link(directory_link));
    EXPECT_FALSE(is_link(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(is_link(missing));
}

}  // namespace
}  // namespace quillbox::win32
