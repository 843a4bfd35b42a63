/*
 * Checks the path rules by which programs and entry points find each other. A prefix followed by
 * share/quillbox/linux, lib/quillbox or bin marks an installed tree, and the prefix carries over
 * to the sibling directories. A checkout is told by a flag the caller passes in. A path that fits
 * no pattern gives only itself in the search list, or nullopt from the functions that look for one
 * directory.
 */
#include "board/entry_tree.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillbox::board {
namespace {

TEST(EntryTree, ProgramsAreLookedForNextToTheEntryPointsThenInTheirCheckoutOrInstalledTree) {
    const struct {
        std::string entry_directory;
        // Decides between two results for the same path: entry/linux gains ../../build when this
        // is true and stands alone when it is false. The ../.. stays unresolved in the result.
        bool checkout;
        std::vector<std::string> directories;
    } cases[] = {
        {"/usr/share/quillbox/linux",
         false,
         {"/usr/share/quillbox/linux", "/usr/bin", "/usr/lib/quillbox"}},
        {"/opt/qb-1.0/share/quillbox/linux",
         false,
         {"/opt/qb-1.0/share/quillbox/linux", "/opt/qb-1.0/bin", "/opt/qb-1.0/lib/quillbox"}},
        {"/share/quillbox/linux", false, {"/share/quillbox/linux", "/bin", "/lib/quillbox"}},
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

// Whole trailing components must match: /srv/xlib/quillbox ends in the letters lib/quillbox but
// gives nullopt, as does a directory below lib/quillbox. The prefix may be empty, so /lib/quillbox
// gives /share/quillbox/linux.
TEST(EntryTree, AProgramInLibQuillBoxFindsTheEntryPointsOfItsTree) {
    const struct {
        std::string program_directory;
        std::optional<std::string> entry_directory;
    } cases[] = {
        {"/usr/lib/quillbox", "/usr/share/quillbox/linux"},
        {"/opt/qb-1.0/lib/quillbox", "/opt/qb-1.0/share/quillbox/linux"},
        {"/lib/quillbox", "/share/quillbox/linux"},
        {"/usr/share/quillbox/linux", std::nullopt},
        {"/home/dev/quillbox/build", std::nullopt},
        {"/srv/xlib/quillbox", std::nullopt},
        {"/usr/lib/quillbox/old", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program_directory);
        EXPECT_EQ(installed_entry_directory(c.program_directory), c.entry_directory);
    }
}

// The last component must be exactly bin, so /usr/sbin gives nullopt although it ends in those
// letters.
TEST(EntryTree, AProgramInBinFindsTheLibQuillBoxOfItsTree) {
    const struct {
        std::string program_directory;
        std::optional<std::string> programs;
    } cases[] = {
        {"/usr/bin", "/usr/lib/quillbox"}, {"/opt/qb-1.0/bin", "/opt/qb-1.0/lib/quillbox"},
        {"/bin", "/lib/quillbox"},         {"/home/dev/quillbox/build", std::nullopt},
        {"/usr/sbin", std::nullopt},       {"/usr/bin/old", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program_directory);
        EXPECT_EQ(installed_program_directory(c.program_directory), c.programs);
    }
}

TEST(EntryTree, TheEntryPointsDirectoryAndTheCheckoutsMark) {
    EXPECT_EQ(directory_of_entry_point("/usr/share/quillbox/linux/quilbx1.sh"),
              "/usr/share/quillbox/linux");
    EXPECT_EQ(directory_of_entry_point("/quilbx1.sh"), "/");
    EXPECT_EQ(directory_of_entry_point("quilbx1.sh"), ".");
    EXPECT_EQ(checkout_marker("/home/dev/quillbox/entry/linux"),
              "/home/dev/quillbox/entry/linux/../../CMakeLists.txt");
    // A trailing slash on the directory is not doubled in the marker's path.
    EXPECT_EQ(checkout_marker("/x/"), "/x/../../CMakeLists.txt");
}

}  // namespace
}  // namespace quillbox::board
