/*
 * Checks how DOS names, whose case does not matter, are matched to directory entries whose case
 * does. Each test fills a FakeSystem with entries, then asks about them through DirectoryNames or
 * the free functions. The fake counts the listings of a directory and can be told to fail them,
 * which shows that one DirectoryNames shares a single listing among its lookups and makes it only
 * when a lookup needs it. The last test follows whole paths.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "stages/fake_system.hpp"
#include "stages/upload_location.hpp"

namespace quillbox::stages {
namespace {

using testing::FakeSystem;
using testing::Operation;

const std::string node = "/drive/WC30/WCWORK/NODE1";

// A node whose work files stand in several spellings, one as QuillBox spells it.
FakeSystem node_of_many_spellings() {
    FakeSystem system;
    // desc.sdi goes in before Desc.Sdi, so taking the first entry added instead of the first in
    // byte order would give the wrong one.
    system.add_file(node + "/desc.sdi", "a");
    system.add_file(node + "/Desc.Sdi", "b");
    system.add_file(node + "/FILE_ID.DIZ", "c");
    system.add_file(node + "/file_id.diz", "d");
    system.add_file(node + "/filearea.dat", "e");
    system.add_directory(node + "/door.sys");
    return system;
}

struct Lookup {
    std::string name;
    std::optional<std::string> found;
    EntryKind kind;
    std::vector<std::string> spellings;
};

// DESC.SDI is not there as spelled, so byte order decides: 'D' is 0x44 and 'd' is 0x64, which puts
// Desc.Sdi in front. A directory is found like a file, and only its kind tells them apart.
const std::vector<Lookup> lookups = {
    // The name as spelled wins over the first in byte order.
    {"FILE_ID.DIZ",
     node + "/FILE_ID.DIZ",
     EntryKind::regular,
     {node + "/FILE_ID.DIZ", node + "/file_id.diz"}},
    {"DESC.SDI", node + "/Desc.Sdi", EntryKind::regular, {node + "/Desc.Sdi", node + "/desc.sdi"}},
    {"FILEAREA.DAT", node + "/filearea.dat", EntryKind::regular, {node + "/filearea.dat"}},
    {"DOOR.SYS", node + "/door.sys", EntryKind::directory, {node + "/door.sys"}},
    {"QUILLBOX.TMP", std::nullopt, EntryKind::missing, {}},
};

TEST(DirectoryNames, OneListingFindsWhatALookupOfEachNameAloneFinds) {
    FakeSystem alone = node_of_many_spellings();
    // The direct lookups get a system of their own, since their listings would otherwise add to
    // the count checked at the end.
    FakeSystem shared = node_of_many_spellings();
    DirectoryNames names(shared, node);
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(lookup.name);
        EXPECT_EQ(find_dos_name(alone, node, lookup.name), lookup.found);
        EXPECT_EQ(all_spellings(alone, node, lookup.name), lookup.spellings);
        EXPECT_EQ(names.find_dos_name(lookup.name), lookup.found);
        EXPECT_EQ(names.all_spellings(lookup.name), lookup.spellings);
        const std::optional<FoundEntry> entry = names.find_dos_entry(lookup.name);
        EXPECT_EQ(entry ? std::optional(entry->path) : std::nullopt, lookup.found);
        EXPECT_EQ(entry ? entry->facts.kind : EntryKind::missing, lookup.kind);
    }
    EXPECT_EQ(shared.listings[node], 1);
}

TEST(DirectoryNames, EntriesOfAPrefixComeFromTheListingTheNamesShare) {
    FakeSystem system = node_of_many_spellings();
    system.add_file(node + "/.QBPLACE-DESC.SDI", "f");
    system.add_file(node + "/.QBPLACE-FILE_ID.DIZ", "g");
    // A prefix is matched with its case, unlike a whole name, so this entry must stay out.
    system.add_file(node + "/.qbplace-lower", "h");
    DirectoryNames names(system, node);
    std::vector<std::string> placed = names.starting_with(".QBPLACE-");
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(placed, (std::vector<std::string>{node + "/.QBPLACE-DESC.SDI",
                                                node + "/.QBPLACE-FILE_ID.DIZ"}));
    EXPECT_EQ(names.all_spellings("FILE_ID.DIZ"),
              (std::vector<std::string>{node + "/FILE_ID.DIZ", node + "/file_id.diz"}));
    EXPECT_TRUE(names.starting_with(".QBKEEP-").empty());
    EXPECT_EQ(system.listings[node], 1);
}

TEST(DirectoryNames, NamesThereAsSpelledNeedNoListing) {
    FakeSystem system = node_of_many_spellings();
    // With the listing failing, a lookup succeeds only if it tries the exact path first. DESC.SDI
    // exists in other spellings alone and needs the listing; all_spellings needs it even for
    // FILE_ID.DIZ, since an exact match says nothing about further spellings.
    system.fail(Operation::list, node, "cannot list " + node);
    DirectoryNames names(system, node);
    EXPECT_EQ(names.find_dos_name("FILE_ID.DIZ"), node + "/FILE_ID.DIZ");
    ASSERT_TRUE(names.find_dos_entry("FILE_ID.DIZ"));
    EXPECT_THROW(static_cast<void>(names.find_dos_name("DESC.SDI")), SystemFailure);
    EXPECT_THROW(static_cast<void>(names.all_spellings("FILE_ID.DIZ")), SystemFailure);
}

TEST(DirectoryNames, ThePathsWalkTakesEachDirectoryInTheBoardsSpelling) {
    FakeSystem system;
    system.add_directory("/drive/wc30/WcWork/node1");
    system.add_file("/drive/files/uploads/NewGame.zip", "zip");
    system.add_link("/drive/files/LINKED.ZIP", "uploads/NewGame.zip");
    system.set_drive('C', "/drive");
    EXPECT_EQ(find_node_work_directory(system, "/drive", "1"), "/drive/wc30/WcWork/node1");
    EXPECT_EQ(find_node_work_directory(system, "/drive", "2"), std::nullopt);
    const UploadLocation upload = locate_upload(system, "C:\\FILES\\UPLOADS\\NEWGAME.ZIP");
    EXPECT_EQ(upload.host_path, "/drive/files/uploads/NewGame.zip");
    EXPECT_EQ(upload.facts.kind, EntryKind::regular);
    EXPECT_EQ(upload.facts.identity, system.facts("/drive/files/uploads/NewGame.zip").identity);
    // A link is refused even when it leads to a regular file, and so is a directory. The reason
    // gives the name as the board wrote it and the directory as the host spells it.
    EXPECT_EQ(locate_upload(system, "C:\\FILES\\LINKED.ZIP").missing,
              "no real file LINKED.ZIP in /drive/files");
    EXPECT_EQ(locate_upload(system, "C:\\FILES\\UPLOADS").missing,
              "no real file UPLOADS in /drive/files");
}

}  // namespace
}  // namespace quillbox::stages
