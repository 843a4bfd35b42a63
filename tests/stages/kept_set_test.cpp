// One upload's kept set as the run that made it fills, reads and removes it, against a set a
// retry found: what the run put there it knows, and anything else it asks the system for.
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
// The fake names its sets by node, date and time, so this is the root followed by
// /NODE1-20261224-120000. The tests below add "-2", "-3" or ".NEW" to it to name the neighbours of
// the set.
const std::string directory = root + "/" + testing::complete_set_name;

TEST(KeptSet, WhatTheRunStoredIsReadBackAndNotWrittenAgainWithTheSameBytes) {
    FakeSystem system;
    std::vector<std::string> written;
    system.before_writing = [&](const std::string& path) { written.push_back(path); };
    KeptSet set = a_complete_set(system);
    const std::string door_sys = directory + "/DOOR.SYS";
    // With both questions about DOOR.SYS made to fail, the set can pass the checks below only by
    // answering from what it remembers having stored.
    system.fail(Operation::facts, door_sys, "not asked");
    system.fail(Operation::read, door_sys, "not asked");

    // Making the set has already gone through the hook, so the list is emptied to show only what
    // the next store writes.
    written.clear();
    set.store(KeptSet::door_sys, "DOOR\r\n");
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(set.stored(KeptSet::door_sys), "DOOR\r\n");
    // A file the run never stored is none in a set of its own making.
    EXPECT_EQ(set.stored(KeptSet::file_id_diz), std::nullopt);

    // Other bytes under the same name cause exactly one write, and the remembered text must change
    // with the file, or the read below would still give the old bytes.
    set.store(KeptSet::door_sys, "OTHER\r\n");
    EXPECT_EQ(written, std::vector<std::string>{door_sys});
    EXPECT_EQ(system.file(door_sys), "OTHER\r\n");
    EXPECT_EQ(set.stored(KeptSet::door_sys), "OTHER\r\n");
}

TEST(KeptSet, ANewSetPassesOverTheNamesOfSetsAndHalfMadeSetsOfTheSameSecond) {
    FakeSystem system;
    system.add_directory(directory);
    // A half-made set uses up its number too: the plain name and -2 are both taken, so the new set
    // starts as -3.NEW and loses the suffix when it is completed.
    system.add_directory(directory + "-2.NEW");
    KeptSet set = KeptSet::make(system, root, UploadRecord{"C:\\FILES\\A.ZIP", "1", "taken"});
    EXPECT_EQ(set.directory(), directory + "-3.NEW");
    set.complete();
    EXPECT_EQ(system.entries(root),
              (std::vector<std::string>{"NODE1-20261224-120000", "NODE1-20261224-120000-2.NEW",
                                        "NODE1-20261224-120000-3"}));

    // The plain name, -2 and -3 are now taken, which makes -4.NEW the next try. A directory that
    // cannot be made for another reason than a taken name must raise, not send the search on to
    // -5.
    system.fail(Operation::make_directory, directory + "-4.NEW", "Permission denied");
    EXPECT_THROW(KeptSet::make(system, root, UploadRecord{"C:\\FILES\\B.ZIP", "1", "taken"}),
                 SystemFailure);
}

TEST(KeptSet, AFileIdTakenAgainReplacesTheOneTheSetHolds) {
    FakeSystem system;
    KeptSet made = a_complete_set(system);
    const std::string file_id = directory + "/FILE_ID.DIZ";
    made.store_file_id("First\r\n");
    made.store_file_id("Second\r\n");
    EXPECT_EQ(system.file(file_id), "Second\r\n");

    std::optional<KeptSet> retried = KeptSet::find(system, directory);
    ASSERT_TRUE(retried);
    // The found set did not store "Second" itself, yet it must replace it and then give back its
    // own text.
    retried->store_file_id("Third\r\n");
    EXPECT_EQ(system.file(file_id), "Third\r\n");
    EXPECT_EQ(retried->stored(KeptSet::file_id_diz), "Third\r\n");
}

TEST(KeptSet, ASetARetryFoundIsReadFromTheSystem) {
    FakeSystem system;
    // The returned set is dropped at once. Its files stay in the system, so the set found below
    // has nothing remembered to answer from.
    a_complete_set(system);
    system.add_file(directory + "/FILE_ID.DIZ", "Put there by the run before\r\n");
    // A directory standing under a file's name counts as no stored file, just as a missing name
    // does.
    system.add_directory(directory + "/DESC.SDI.D");
    std::optional<KeptSet> found = KeptSet::find(system, directory);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->stored(KeptSet::file_id_diz), "Put there by the run before\r\n");
    EXPECT_EQ(found->stored(KeptSet::door_sys), "DOOR\r\n");
    EXPECT_EQ(found->stored("DESC.SDI.D"), std::nullopt);
    EXPECT_EQ(found->stored("MISSING"), std::nullopt);
    // A file that is there but cannot be read raises. Giving nothing instead would make it look as
    // if it had never been stored.
    system.fail(Operation::read, directory + "/DOOR.SYS", "cannot read DOOR.SYS");
    EXPECT_THROW(found->stored(KeptSet::door_sys), SystemFailure);
}

TEST(KeptSet, OnlyAReportARunBeforeLeftIsCleared) {
    FakeSystem system;
    KeptSet made = a_complete_set(system);
    const std::string report = made.report_path();
    EXPECT_EQ(made.report(), std::nullopt);
    // If clear_report asked the system to remove anything here, this failure would reach the test.
    // A set this run made has no earlier report to clear.
    system.fail(Operation::remove, report, "not asked");
    EXPECT_NO_THROW(made.clear_report());

    system.heal(Operation::remove, report);
    system.add_file(report, "0 4\n");
    EXPECT_EQ(made.report(), "0 4\n");
    std::optional<KeptSet> retried = KeptSet::find(system, directory);
    ASSERT_TRUE(retried);
    retried->clear_report();
    EXPECT_FALSE(system.exists(report));
    EXPECT_EQ(retried->report(), std::nullopt);
    // A directory in the report's place reads as no report.
    system.add_directory(report);
    EXPECT_EQ(retried->report(), std::nullopt);
}

// What the run that made the set removes it by: its own files and the report, with no
// listing, unless something it does not know of stands there too.
TEST(KeptSet, AListedSetGoesWholeWhateverItHolds) {
    struct Case {
        const char* name;
        bool found_by_a_retry;
        bool stray_file;
        // How often the set's directory may be listed while the set is removed.
        int listings;
    };
    for (const Case& c :
         {Case{"made here", false, false, 0}, Case{"made here, stray", false, true, 1},
          Case{"found", true, false, 1}}) {
        // Each case starts with its own system, so the count of listings begins at zero.
        FakeSystem system;
        std::optional<KeptSet> set = a_complete_set(system);
        set->store(KeptSet::file_id_diz, "DIZ\r\n");
        if (c.found_by_a_retry) {
            // Replacing the set by a found one drops what the making run knew of its files, which
            // is why this case needs one listing.
            set = KeptSet::find(system, directory);
            ASSERT_TRUE(set) << c.name;
        }
        system.add_file(set->report_path(), "0 4\n");
        ASSERT_EQ(set->report(), "0 4\n") << c.name;
        if (c.stray_file) {
            // No call of the set put this file there, so its own list of names cannot account for
            // it.
            system.add_file(directory + "/.quillbox-stages.Ab12Cd", "half");
        }
        set->mark_listed();
        ASSERT_TRUE(set->listed()) << c.name;
        set->remove();
        EXPECT_FALSE(system.exists(directory)) << c.name;
        EXPECT_EQ(system.listings[directory], c.listings) << c.name;
    }
}

}  // namespace
}  // namespace quillbox::stages
