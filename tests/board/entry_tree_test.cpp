#include "board/entry_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillbox::board {
namespace {

TEST(EntryTree, ProgramsAreLookedForNextToTheEntryPointsThenInTheirCheckoutOrInstalledTree) {
    const struct {
        std::string entry_directory;
        bool checkout;
        std::vector<std::string> directories;
    } cases[] = {
        {"/usr/share/quillbox/linux", false, {"/usr/share/quillbox/linux", "/usr/bin"}},
        {"/opt/qb-1.0/share/quillbox/linux",
         false,
         {"/opt/qb-1.0/share/quillbox/linux", "/opt/qb-1.0/bin"}},
        {"/share/quillbox/linux", false, {"/share/quillbox/linux", "/bin"}},
        {"/home/dev/quillbox/entry/linux",
         true,
         {"/home/dev/quillbox/entry/linux", "/home/dev/quillbox/entry/linux/../../build"}},
        {"/home/dev/quillbox/entry/linux", false, {"/home/dev/quillbox/entry/linux"}},
        {"/srv/bbs/scripts", false, {"/srv/bbs/scripts"}},
        // A copy of share/quillbox/linux elsewhere is no installed tree.
        {"/srv/share/quillbox/linux-old", false, {"/srv/share/quillbox/linux-old"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry_directory);
        EXPECT_EQ(entry_tree_directories(c.entry_directory, c.checkout), c.directories);
    }
}

TEST(EntryTree, TheEntryPointsDirectoryAndTheCheckoutsMark) {
    EXPECT_EQ(directory_of_entry_point("/usr/share/quillbox/linux/quilbx1.sh"),
              "/usr/share/quillbox/linux");
    EXPECT_EQ(directory_of_entry_point("/quilbx1.sh"), "/");
    EXPECT_EQ(directory_of_entry_point("quilbx1.sh"), ".");
    EXPECT_EQ(checkout_marker("/home/dev/quillbox/entry/linux"),
              "/home/dev/quillbox/entry/linux/../../CMakeLists.txt");
    EXPECT_EQ(checkout_marker("/x/"), "/x/../../CMakeLists.txt");
}

}  // namespace
}  // namespace quillbox::board
