// QuillBox and the stages program on the node: every node id the stages take is one QuillBox
// takes, and a FILEAREA.DAT the stages make is read by QuillBox to the areas it was made from.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "board/caller_name.hpp"
#include "board/file_area_record.hpp"
#include "board/node_work_directory.hpp"
#include "board/two_programs.hpp"
#include "quillbox/run/work_paths.hpp"
#include "stages/file_area/file_area_maker.hpp"
#include "support/fake_platform.hpp"
#include "support/node_files.hpp"
#include "support/raised_code.hpp"

namespace quillbox::board {
namespace {

// QuillBox may take more than the stages do, as with "3-A" or "3.", but no row has the stages
// taking an id that QuillBox refuses. A new row must keep to that, or the first stage would pass a
// node on which QuillBox fails.
TEST(NodeAgreement, EveryNodeIdTheStagesTakeIsOneQuillBoxTakes) {
    const struct {
        std::string id;
        bool stages_take;
        bool quillbox_takes;
    } cases[] = {
        {"3", true, true},     {"12", true, true},   {"A1", true, true},   {"node7", true, true},
        {"3-A", false, true},  {"3 A", false, true}, {"3.", false, true},  {"3\\..", false, false},
        {"3/X", false, false}, {"..", false, true},  {"3+", false, false}, {"3:", false, false},
        {"3\t", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(is_node_id(c.id), c.stages_take);
        quillbox::testing::FakePlatform platform;
        platform.set_variable("WCNODEID", c.id);
        // Stays empty when work_file_path raises, so the path checks below run just for ids that
        // QuillBox took.
        std::optional<DosPath> path;
        const ErrorCode code = quillbox::testing::code_raised_by(
            [&] { path = quillbox::work_file_path(platform, "DOOR.SYS"); });
        EXPECT_EQ(code == 0, c.quillbox_takes) << code;
        if (path) {
            // Inside the node work directory the board's path names.
            EXPECT_EQ(path->names,
                      quillbox::parse_dos_path(node_work_file(c.id, "DOOR.SYS")).names);
            // The qualified call reads the id from WCNODEID on the platform; the unqualified one
            // is the board's own and gets the id directly.
            EXPECT_EQ(quillbox::node_work_directory(platform), node_work_directory(c.id));
        }
    }
}

TEST(NodeAgreement, QuillBoxFindsTheAreasOfTheFileAreaListTheStagesMake) {
    // The length is 3 + (longest_area_path - 4) + 1, exactly longest_area_path, so this directory
    // fills the path field to its last byte.
    const std::string longest = "C:\\" + std::string(longest_area_path - 4, 'L') + "\\";
    const std::vector<std::string> directories = {"C:\\FILES\\GAMES\\", "C:\\FILES\\UPLOADS\\",
                                                  "D:\\", longest};
    std::string area_list;
    for (const std::string& directory : directories) {
        area_list += directory + "\r\n";
    }
    const stages::FileAreaList made = stages::make_file_area_list(area_list, "AREAS.TXT");
    ASSERT_TRUE(made.records) << made.refusal;
    EXPECT_EQ(made.records->size(), directories.size() * file_area_record_size);
    // Areas count from 1 while the vector counts from 0, so "D:\" at index 2 must come out as
    // "QUILBX2 3 X JOHN".
    for (std::size_t area = 1; area <= directories.size(); ++area) {
        const std::string& directory = directories[area - 1];
        SCOPED_TRACE(directory);
        quillbox::testing::FakePlatform platform;
        platform.tail = directory + "NEWGAME.ZIP";
        platform.set_variable("WCNODEID", "3");
        platform.add_file("\\WC30\\WCWORK\\NODE3\\FILEAREA.DAT", *made.records);
        // The caller's name is read from the tenth line, so nine filler lines stand before JOHN.
        platform.add_file("\\WC30\\WCWORK\\NODE3\\DOOR.SYS",
                          "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\nJOHN\r\n");
        platform.add_file("\\WC30\\WCWORK\\NODE3\\FILE_ID.DIZ", "Star Trader\r\n");
        platform.syntax = std::string(refused_in_caller_names_on_posix);
        EXPECT_EQ(quillbox::testing::run_on(platform), 0) << platform.console_bytes();
        // Must be an ASSERT, since the first start is indexed next.
        ASSERT_EQ(platform.interpreter_starts().size(), 1u);
        EXPECT_EQ(platform.interpreter_starts()[0].command,
                  "QUILBX2 " + std::to_string(area) + " X JOHN");
    }
}

}  // namespace
}  // namespace quillbox::board
