/*
 * Tables of upload paths for the steps that normalise a command tail, split a path, judge it and
 * take off its drive letter. The file name is found in two ways: split_upload_path looks only at
 * the last twelve characters, while upload_file_name takes whatever follows the last backslash.
 * They differ on long names and on paths without a backslash, so a change to one must not be
 * copied blindly to the other.
 */
#include "board/upload_path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillbox::board {
namespace {

// Only leading blanks are dropped: a leading tab and trailing blanks stay. A CR or NUL ends the
// path, and only ASCII letters are raised, so the bytes \xe4 and \xff pass unchanged.
TEST(UploadPath, CommandTailIsNormalised) {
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

// The 16 characters of VERYLONGNAME.ZIP exceed the window of twelve, which holds LONGNAME.ZIP and
// no backslash, so "VERY" goes to the directory. In each case the directory followed by the file
// name gives back the path.
TEST(UploadPath, SplitsAtTheLastBackslashOfTheLastTwelveCharacters) {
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

// A path may have several faults but gets one answer: "C:/FILES/NEWGAME.ZIP" has no backslash
// either, yet is named for its slash. A directory climbs only when it is exactly "..", so
// "FILES.." passes. A name needs no dot, but with one both sides must be filled. The first name of
// punctuation marks fails on its length, 15 characters before the dot; the second, with 8 and 3,
// is accepted.
TEST(UploadPath, JudgedForTheFirstFaultInItsOrder) {
    const struct {
        std::string path;
        UploadPathFault fault;
    } cases[] = {
        {"C:\\FILES\\UPLOADS\\NEWGAME.ZIP", UploadPathFault::none},
        {"c:\\files\\newgame.zip", UploadPathFault::none},
        {"\\FILES\\README", UploadPathFault::none},
        {"C:\\FILES\\_!#$%&'()@^{}~-.A1", UploadPathFault::not_8_3_name},
        {"C:\\FILES\\_!#$%&'(.)@^", UploadPathFault::none},
        {"C:\\FILES\\ABCDEFGHI.ZIP", UploadPathFault::not_8_3_name},
        {"C:\\FILES\\NEWGAME.ZIPX", UploadPathFault::not_8_3_name},
        {"C:\\FILES\\NEWGAME.", UploadPathFault::not_8_3_name},
        {"C:\\FILES\\.ZIP", UploadPathFault::not_8_3_name},
        {"C:\\FILES\\A.B.C", UploadPathFault::not_8_3_name},
        {"C:\\FILES\\NEW GAME.ZIP", UploadPathFault::not_8_3_name},
        {"C:\\FILES\\", UploadPathFault::not_8_3_name},
        {"C:\\FILES\\..\\NEWGAME.ZIP", UploadPathFault::climbs},
        {"..\\NEWGAME.ZIP", UploadPathFault::climbs},
        {"C:\\FILES..\\NEWGAME.ZIP", UploadPathFault::none},
        {"C:/FILES/NEWGAME.ZIP", UploadPathFault::slash},
        {"C:\\FILES/NEWGAME.ZIP", UploadPathFault::slash},
        {"NEWGAME.ZIP", UploadPathFault::no_directory},
        {"C:NEWGAME.ZIP", UploadPathFault::no_directory},
        {"C:\\FI\tLES\\NEWGAME.ZIP", UploadPathFault::control_character},
        {"C:\\FILES\\NEW\x7fGAME.ZIP", UploadPathFault::control_character},
        // A slash is named before the control character that also stands there.
        {"C:/\\\x01", UploadPathFault::slash},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(judge_upload_path(c.path), c.fault);
    }
}

// The drive letter keeps its case, and nullopt goes with an unchanged path. upload_file_name does
// not cut at the colon, so "C:A.ZIP" comes back whole although split_drive_letter takes "C:" off.
TEST(UploadPath, DriveLetterAndFileNameAsGiven) {
    const struct {
        std::string path;
        std::optional<char> letter;
        std::string on_drive;
        std::string file_name;
    } cases[] = {
        {"C:\\FILES\\A.ZIP", 'C', "\\FILES\\A.ZIP", "A.ZIP"},
        {"d:\\a.zip", 'd', "\\a.zip", "a.zip"},
        {"\\FILES\\A.ZIP", std::nullopt, "\\FILES\\A.ZIP", "A.ZIP"},
        {"C:A.ZIP", 'C', "A.ZIP", "C:A.ZIP"},
        {"A.ZIP", std::nullopt, "A.ZIP", "A.ZIP"},
        {"C:", 'C', "", "C:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const PathOnDrive on_drive = split_drive_letter(c.path);
        EXPECT_EQ(on_drive.drive_letter, c.letter);
        EXPECT_EQ(on_drive.path, c.on_drive);
        EXPECT_EQ(upload_file_name(c.path), c.file_name);
    }
}

}  // namespace
}  // namespace quillbox::board
