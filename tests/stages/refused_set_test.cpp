// A refused upload's set on its way into the refused sets' directory: whatever stops the move,
// what is left where is refused, and nothing is left that a retry would list.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "stages/complete_set.hpp"
#include "stages/fake_system.hpp"
#include "stages/kept_sets/kept_set.hpp"

namespace quillbox::stages {
namespace {

using testing::FakeSystem;
using testing::Operation;

using testing::a_complete_set;

const std::string& root = testing::kept_sets_root;
const std::string& set_name = testing::complete_set_name;

TEST(RefusedSet, MovesWholeIntoTheRefusedSetsDirectoryFoundIgnoringCase) {
    FakeSystem system;
    KeptSet set = a_complete_set(system);
    system.add_directory(root + "/refused");
    set.refuse(KeptSet::refused_sets(system, root), "no area");
    EXPECT_EQ(set.directory(), root + "/refused/" + set_name);
    EXPECT_EQ(system.entries(root), std::vector<std::string>{"refused"});
    std::optional<KeptSet> moved = KeptSet::find(system, set.directory());
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->refusal(), "no area");
    EXPECT_EQ(moved->upload().dos_path, "C:\\FILES\\A.ZIP");
    EXPECT_EQ(moved->stored(KeptSet::desc_sdi), "The caller's words\r\n");
    EXPECT_EQ(moved->stored(KeptSet::door_sys), "DOOR\r\n");

    // Refused once, it stays where it is.
    moved->refuse(KeptSet::refused_sets(system, root), "another reason");
    EXPECT_EQ(KeptSet::find(system, set.directory())->refusal(), "no area");
}

TEST(RefusedSet, AHalfMadeSetGoesApartUnderItsOwnName) {
    FakeSystem system;
    system.add_directory(root);
    KeptSet set = KeptSet::make(system, root, UploadRecord{"C:\\FILES\\A.ZIP", "1", "taken"});
    set.store(KeptSet::desc_sdi, "The caller's words\r\n");
    ASSERT_FALSE(set.is_complete());
    set.refuse(KeptSet::refused_sets(system, root), "a drop file QuillBox cannot read");
    EXPECT_EQ(set.directory(), root + "/REFUSED/" + set_name);
    EXPECT_EQ(system.entries(root), std::vector<std::string>{"REFUSED"});
    const std::optional<KeptSet> moved = KeptSet::find(system, set.directory());
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->refusal(), "a drop file QuillBox cannot read");
    EXPECT_EQ(moved->stored(KeptSet::desc_sdi), "The caller's words\r\n");
}

TEST(RefusedSet, AMoveCutShortLeavesNothingARetryWouldList) {
    // The set is marked refused before the one rename that moves it, so a failed move leaves
    // it refused where it was.
    const std::vector<std::pair<Operation, std::string>> failures = {
        {Operation::rename, root + "/" + set_name},
    };
    for (const auto& [operation, path] : failures) {
        SCOPED_TRACE(path);
        FakeSystem system;
        KeptSet set = a_complete_set(system);
        const std::string refused_sets = KeptSet::refused_sets(system, root);
        EXPECT_EQ(refused_sets, root + "/REFUSED");
        system.fail(operation, path, "Input/output error");
        EXPECT_THROW(set.refuse(refused_sets, "no area"), SystemFailure);
        for (const std::string& left : {root + "/" + set_name, root + "/REFUSED/" + set_name}) {
            if (const std::optional<KeptSet> found = KeptSet::find(system, left)) {
                EXPECT_EQ(found->refusal(), "no area") << left;
            }
        }
    }
}

}  // namespace
}  // namespace quillbox::stages
