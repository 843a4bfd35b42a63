/*
 * Runs the second stage, list_upload, on a FakeSystem and checks what it leaves behind: the entry
 * in the area's file list, the status file that carries the result back, and the text on the
 * console. SecondStage sets up node 3 with a hand-off file and the settings a run needs; a test
 * then changes what it is about and calls run(). The same fake lasts through a test, so a second
 * run() sees the list and the console text of the first.
 */
#include "stages/second_stage/file_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stages/fake_system.hpp"

namespace quillbox::stages {
namespace {

using testing::FakeSystem;
using testing::Operation;

const std::string node = "/drive/WC30/WCWORK/NODE3";
const std::string list = "/lists/AREA2.BBS";
const std::string status = "/kept/REPORT";

// The area number fills {AREA} in QUILLBOX_FILE_LIST, so argument 2 leads to /lists/AREA2.BBS, the
// path in list. The list itself is not created here: a test that needs earlier entries adds it.
struct SecondStage {
    FakeSystem system;
    SecondStage() {
        system.add_directory("/lists");
        system.add_directory("/kept");
        system.add_file(node + "/QUILLBOX.TMP", "NEWGAME.ZIP  Star Trader\r\n");
        system.set_variable("WCNODEID", "3");
        system.set_variable("QUILLBOX_FILE_LIST", "/lists/AREA{AREA}.BBS");
        system.set_variable("QUILLBOX_SECOND_STAGE_STATUS", status);
    }
    // The arguments are the area, the edit flag and the caller's name, which arrives in as many
    // arguments as it has words.
    int run(std::vector<std::string> arguments = {"2", "X", "JOHN", "SMITH"}) {
        return list_upload(system, arguments);
    }
};

TEST(SecondStage, AppendsTheEntryOnceAndReportsItListed) {
    SecondStage stage;
    stage.system.add_file(list, "OLD.ZIP      Old\r\n");
    ASSERT_EQ(stage.run(), 0) << stage.system.err;
    EXPECT_EQ(stage.system.file(list), "OLD.ZIP      Old\r\nNEWGAME.ZIP  Star Trader\r\n");
    // The report is the exit code and the area, with a further word only where there is more to
    // say, as already-listed below.
    EXPECT_EQ(stage.system.file(status), "0 2\n");
    EXPECT_EQ(stage.system.out, "NEWGAME.ZIP appended to /lists/AREA2.BBS\n");

    // Console text piles up from run to run, so it is emptied to leave only what the second run
    // says.
    stage.system.out.clear();
    ASSERT_EQ(stage.run(), 0);
    EXPECT_EQ(stage.system.out,
              "NEWGAME.ZIP stands in /lists/AREA2.BBS already: not listed again\n");
    EXPECT_EQ(stage.system.file(list), "OLD.ZIP      Old\r\nNEWGAME.ZIP  Star Trader\r\n");
    EXPECT_EQ(stage.system.file(status), "0 2 already-listed\n");
}

TEST(SecondStage, ShowsWhatItGotOnlyWhenAsked) {
    for (const char* setting : {"", "0", "yes"}) {
        SecondStage stage;
        stage.system.set_variable("QUILLBOX_SECOND_STAGE_DUMP", setting);
        ASSERT_EQ(stage.run(), 0) << stage.system.err;
        EXPECT_EQ(stage.system.out, "NEWGAME.ZIP appended to /lists/AREA2.BBS\n") << setting;
    }
    SecondStage stage;
    stage.system.set_variable("QUILLBOX_SECOND_STAGE_DUMP", "1");
    ASSERT_EQ(stage.run(), 0) << stage.system.err;
    EXPECT_EQ(stage.system.out,
              "Second stage: area 2, edit flag X, caller JOHN SMITH\n"
              "Arguments, one per line:\n  [2]\n  [X]\n  [JOHN]\n  [SMITH]\n"
              "Hand-off file " +
                  node +
                  "/QUILLBOX.TMP (^M is CR, $ is LF):\nNEWGAME.ZIP  Star Trader^M$\n"
                  "NEWGAME.ZIP appended to /lists/AREA2.BBS\n");
}

TEST(SecondStage, EveryEntryIsAWholeLineOfItsOwn) {
    SecondStage stage;
    // Neither the list nor the hand-off ends its last line, so the stage has to add CR LF twice:
    // before the entry, or it would run on from OLD.ZIP's line, and after it.
    stage.system.add_file(list, "OLD.ZIP      No line end");
    stage.system.add_file(node + "/QUILLBOX.TMP", "NAMEONLY.ZIP");
    ASSERT_EQ(stage.run(), 0);
    EXPECT_EQ(stage.system.file(list), "OLD.ZIP      No line end\r\nNAMEONLY.ZIP\r\n");
}

TEST(SecondStage, ReportsAFailureWheneverTheEntryIsNotWholeInTheList) {
    struct Case {
        const char* what;
        void (*set_up)(SecondStage&);
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {"no file list set",
         [](SecondStage& s) { s.system.unset_variable("QUILLBOX_FILE_LIST"); },
         {"2", "X"},
         "QUILLBOX_FILE_LIST is not set"},
        {"a missing list folder",
         [](SecondStage& s) {
             s.system.set_variable("QUILLBOX_FILE_LIST", "/none/AREA{AREA}.BBS");
         },
         {"2", "X"},
         "cannot append to the file list /none/AREA2.BBS"},
        {"a failed write",
         [](SecondStage& s) { s.system.fail(Operation::append, list, "No space left on device"); },
         {"2", "X"},
         "cannot append to the file list /lists/AREA2.BBS: No space left on device"},
        {"a list another node holds",
         [](SecondStage& s) { s.system.hold_lock(list); },
         {"2", "X"},
         "stayed locked by another node"},
        {"no hand-off file",
         [](SecondStage& s) { s.system.remove(node + "/QUILLBOX.TMP"); },
         {"2", "X"},
         "no hand-off file QUILLBOX.TMP in /drive/WC30/WCWORK/NODE3"},
        {"no such node",
         [](SecondStage& s) { s.system.set_variable("WCNODEID", "4"); },
         {"2", "X"},
         "no node work directory \\WC30\\WCWORK\\NODE4"},
        {"an area that is no number", [](SecondStage&) {}, {"../../etc", "X"}, "is not a number"},
        {"an unknown edit flag", [](SecondStage&) {}, {"2", "/Q"}, "is neither /E nor X"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        SecondStage stage;
        test.set_up(stage);
        EXPECT_EQ(stage.run(test.arguments), 1);
        EXPECT_NE(stage.system.err.find(test.said), std::string::npos) << stage.system.err;
        // An area argument that is no number is reported as "-", so the text ../../etc does not
        // get into the status file.
        const std::string area = test.arguments[0] == "2" ? "2" : "-";
        EXPECT_EQ(stage.system.file(status), "1 " + area + "\n");
        // A list that was not created reads as empty here, which also counts as not holding the
        // entry.
        EXPECT_NE(stage.system.file(list).value_or(""), "NEWGAME.ZIP  Star Trader\r\n");
    }
}

}  // namespace
}  // namespace quillbox::stages
