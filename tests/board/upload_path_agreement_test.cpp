// QuillBox and the stages program over one table of upload paths: the first stage takes a path
// only where QuillBox's own run lists that very upload in the directory the stages mean, and
// finds the file QuillBox names.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "board/caller_name.hpp"
#include "board/letter_case.hpp"
#include "board/two_programs.hpp"
#include "board/upload_path.hpp"
#include "stages/fake_system.hpp"
#include "stages/upload_location.hpp"

namespace quillbox::board {
namespace {

std::string upper_case(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = to_upper_ascii(c);
    }
    return upper;
}

struct UploadPathCase {
    std::string path;
    UploadPathFault fault;
    // The directory FILEAREA.DAT holds for the upload's area, as the board would write it.
    std::string area_directory;
    // Whether QuillBox lists the upload under its own file name in that area all the same.
    bool quillbox_lists_it;
};

const UploadPathCase upload_path_cases[] = {
    {"C:\\FILES\\UPLOADS\\NEWGAME.ZIP", UploadPathFault::none, "C:\\FILES\\UPLOADS\\", true},
    {"c:\\files\\uploads\\newgame.zip", UploadPathFault::none, "C:\\FILES\\UPLOADS\\", true},
    {"\\FILES\\NEWGAME.ZIP", UploadPathFault::none, "\\FILES\\", true},
    {"D:\\ABCDEFGH.ZIP", UploadPathFault::none, "D:\\", true},
    {"C:\\FILES\\ABCDEFGH.ZIP", UploadPathFault::none, "C:\\FILES\\", true},
    {"C:\\FILES\\README", UploadPathFault::none, "C:\\FILES\\", true},
    {"C:\\NODE..\\A.ZIP", UploadPathFault::none, "C:\\NODE..\\", true},
    // Names QuillBox would cut to their last 12 characters.
    {"C:\\FILES\\VERYLONGNAME.ZIP", UploadPathFault::not_8_3_name, "C:\\FILES\\", false},
    {"C:\\FILES\\ABCDEFGHI.ZIP", UploadPathFault::not_8_3_name, "C:\\FILES\\", false},
    // Names within 12 characters that are no 8.3 names: QuillBox would take them, the board
    // gives none such.
    {"C:\\FILES\\NEWGAME.ZIPX", UploadPathFault::not_8_3_name, "C:\\FILES\\", true},
    {"C:\\FILES\\ABCDEFGHI", UploadPathFault::not_8_3_name, "C:\\FILES\\", true},
    {"C:\\FILES\\NEW GAME.ZIP", UploadPathFault::not_8_3_name, "C:\\FILES\\", true},
    {"C:\\FILES\\NEW+GAME.ZIP", UploadPathFault::not_8_3_name, "C:\\FILES\\", true},
    {"C:\\FILES\\A.B.C", UploadPathFault::not_8_3_name, "C:\\FILES\\", true},
    {"C:\\FILES\\", UploadPathFault::not_8_3_name, "C:\\FILES\\", true},
    {"C:/FILES/NEWGAME.ZIP", UploadPathFault::slash, "C:/FILES/", false},
    {"C:\\FILES/NEWGAME.ZIP", UploadPathFault::slash, "C:\\", false},
    {"NEWGAME.ZIP", UploadPathFault::no_directory, "", true},
    {"C:NEWGAME.ZIP", UploadPathFault::no_directory, "C:", false},
    {"C:\\FILES\\..\\NEWGAME.ZIP", UploadPathFault::climbs, "C:\\FILES\\..\\", true},
    {"C:\\FILES\\NEW\x01.ZIP", UploadPathFault::control_character, "C:\\FILES\\", true},
};

TEST(UploadPathAgreement, TheFirstStageTakesOnlyWhatQuillBoxListsAsTheStagesMeanIt) {
    for (const UploadPathCase& c : upload_path_cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(judge_upload_path(c.path), c.fault);
        const bool taken = testing::first_stage_takes_upload_path(c.path);
        EXPECT_EQ(taken, c.fault == UploadPathFault::none);

        const testing::QuillBoxOutcome quillbox =
            testing::run_quillbox({c.path,
                                   {"C:\\OTHER\\", c.area_directory},
                                   "JOHN SMITH",
                                   refused_in_caller_names_on_posix});
        const std::string file_name = upper_case(upload_file_name(c.path));
        const bool lists_it = quillbox.exit_code == 0 && quillbox.command &&
                              quillbox.command->starts_with("QUILBX2 2 ") &&
                              quillbox.hand_off.starts_with(file_name + " ");
        EXPECT_EQ(lists_it, c.quillbox_lists_it) << quillbox.console;
        if (taken) {
            EXPECT_TRUE(lists_it);
            // The directory QuillBox looks for is the path in front of the stages' file name.
            const UploadPathParts parts = split_upload_path(upper_case(c.path));
            EXPECT_EQ(parts.file_name, file_name);
            EXPECT_EQ(parts.directory, upper_case(c.area_directory));
        }
    }
}

TEST(UploadPathAgreement, TheFirstStageFindsTheFileQuillBoxNamesOnTheDriveItsLetterNames) {
    const struct {
        std::string path;
        std::string host_path;
    } cases[] = {
        {"C:\\FILES\\UPLOADS\\NEWGAME.ZIP", "/c/FILES/UPLOADS/NEWGAME.ZIP"},
        {"c:\\files\\uploads\\newgame.zip", "/c/FILES/UPLOADS/NEWGAME.ZIP"},
        {"D:\\ABCDEFGH.ZIP", "/d/abcdefgh.zip"},
        {"d:\\Abcdefgh.Zip", "/d/abcdefgh.zip"},
        {"\\FILES\\UPLOADS\\NEWGAME.ZIP", "/board/FILES/UPLOADS/NEWGAME.ZIP"},
    };
    stages::testing::FakeSystem system;
    system.set_drive('C', "/c");
    system.set_drive('D', "/d");
    system.set_default_drive("/board");
    for (const auto& c : cases) {
        system.add_file(c.host_path, "PK");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(judge_upload_path(c.path), UploadPathFault::none);
        const stages::UploadLocation location = stages::locate_upload(system, c.path);
        EXPECT_EQ(location.host_path, c.host_path) << location.missing;
        // The host file bears the name QuillBox lists, as DOS sees names.
        ASSERT_TRUE(location.host_path);
        const std::string host_name =
            location.host_path->substr(location.host_path->rfind('/') + 1);
        EXPECT_TRUE(same_ignoring_case(host_name, split_upload_path(upper_case(c.path)).file_name));
    }
}

}  // namespace
}  // namespace quillbox::board
