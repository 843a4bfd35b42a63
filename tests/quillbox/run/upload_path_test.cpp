/*
 * Pins down, with tables of input and result, how the raw command tail becomes an upload path and
 * how that path is split into directory and file name.
 */
#include "quillbox/run/upload_path.hpp"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

TEST(UploadPath, CommandTailIsNormalised) {
    // Leading spaces go, but a leading tab and trailing spaces stay. The text ends at the first CR
    // or NUL, and only ASCII letters are raised, so the bytes E4 and FF pass unchanged.
    const struct {
        std::string tail;
        std::string path;
    } cases[] = {
        {"   c:\\files\\new.zip", "C:\\FILES\\NEW.ZIP"},
        {"\tC:\\A.ZIP", "\tC:\\A.ZIP"},
        {"C:\\A.ZIP  ", "C:\\A.ZIP  "},
        {"C:\\A.ZIP\rjunk", "C:\\A.ZIP"},
        {std::string("C:\\A.ZIP\0junk", 13), "C:\\A.ZIP"},
        {"c:\\\xe4x\xff.zip", "C:\\\xe4X\xff.ZIP"},
        {"    ", ""},
        {"", ""},
        {"\r", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.tail));
        EXPECT_EQ(normalise_command_tail(c.tail), c.path);
    }
}

TEST(UploadPath, SplitsAtTheLastBackslashOfTheLastTwelveCharacters) {
    // With no backslash in the last twelve characters, all twelve become the file name:
    // VERYLONGNAME.ZIP has sixteen, so VERY stays with the directory. Joined again, the two parts
    // give the path back in each row.
    const struct {
        std::string path;
        std::string file_name;
        std::string directory;
    } cases[] = {
        {"C:\\FILES\\UPLOADS\\NEWGAME.ZIP", "NEWGAME.ZIP", "C:\\FILES\\UPLOADS\\"},
        {"C:\\UP\\A.ZIP", "A.ZIP", "C:\\UP\\"},
        {"\\A\\B.ZIP", "B.ZIP", "\\A\\"},
        {"D:\\FILES\\ABCDEFGH.ZIP", "ABCDEFGH.ZIP", "D:\\FILES\\"},
        {"C:\\FILES\\UPLOADS\\VERYLONGNAME.ZIP", "LONGNAME.ZIP", "C:\\FILES\\UPLOADS\\VERY"},
        {"NEWGAME.ZIP", "NEWGAME.ZIP", ""},
        {"C:ABCDEFGH.ZIP", "ABCDEFGH.ZIP", "C:"},
        {"C:\\UP\\", "", "C:\\UP\\"},
        {"C:\\UP\\A.ZIP X", "A.ZIP X", "C:\\UP\\"},
        {"ABCDEFGHIJKLMN", "CDEFGHIJKLMN", "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const UploadPathParts parts = split_upload_path(c.path);
        EXPECT_EQ(parts.file_name, c.file_name);
        EXPECT_EQ(parts.directory, c.directory);
    }
}

}  // namespace
}  // namespace quillbox
