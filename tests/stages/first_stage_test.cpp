#include "stages/first_stage/first_stage.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "board/file_area_record.hpp"
#include "stages/fake_system.hpp"
#include "stages/first_stage/file_id.hpp"
#include "stages/kept_sets/leftovers.hpp"
#include "stages/second_stage/file_list.hpp"
#include "support/drop_files.hpp"

namespace quillbox::stages {
namespace {

using testing::FakeSystem;
using testing::Operation;

const std::string node = "/drive/WC30/WCWORK/NODE1";
const std::string upload = "C:\\FILES\\UPLOADS\\NEWGAME.ZIP";
const std::string host_upload = "/drive/FILES/UPLOADS/NEWGAME.ZIP";
const std::string kept_root = "/drive/WC30/WCWORK/QBKEPT";
const std::string report = "/drive/WC30/WCWORK/QBKEPT/NODE1-20261224-120000/REPORT";

// A drop file as long as a board's own, 31 lines.
std::string drop_file(const std::string& caller, int lines = 31, const char* ending = "\r\n") {
    return quillbox::testing::drop_file(caller, lines, ending);
}

std::string file_area_list() {
    return board::file_area_record("C:\\FILES\\GAMES\\") +
           board::file_area_record("C:\\FILES\\UPLOADS\\");
}

// A board with node 1 on /drive, the upload NEWGAME.ZIP holding a FILE_ID.DIZ, and a QuillBox
// that plays its part: it checks what lies in the node, deletes its work files and, as the
// sample second stage would, reports the upload listed in area 2.
struct Board {
    FakeSystem system;
    std::vector<std::string> seen_in_node;
    std::string report_text = "0 2\n";
    int quillbox_status = 0;

    explicit Board(const SystemConventions& conventions = posix_conventions) : system(conventions) {
        system.set_drive('C', "/drive");
        system.add_file(node + "/DOOR.SYS", drop_file("JOHN SMITH"));
        system.add_file(host_upload, "PK");
        system.set_archive(host_upload,
                           ArchiveSearch{ArchiveState::readable, "", false, "Star Trader\n"});
        system.add_file("/board/FILEAREA.DAT", file_area_list());
        system.add_file("/board/command-interpreter", "");
        system.add_file("/board/quillbox", "");
        system.set_variable("WCNODEID", "1");
        system.set_variable("QUILLBOX_FILEAREA", "/board/FILEAREA.DAT");
        system.set_variable("COMSPEC", "/board/command-interpreter");
        system.set_variable("QUILLBOX", "/board/quillbox");
        system.set_variable("QUILLBOX_LOG", "/board/quillbox.log");
        system.on_run = [this](const ProgramStart& start, FakeSystem& fake) {
            seen_in_node = fake.entries(node);
            for (const char* name : {"FILE_ID.DIZ", "DESC.SDI", "FILEAREA.DAT", "QUILLBOX.TMP"}) {
                try {
                    fake.remove(node + "/" + name);
                } catch (const SystemFailure&) {
                    // QuillBox passes a failed deletion over.
                }
            }
            for (const auto& [name, value] : start.variables) {
                if (name == "QUILLBOX_SECOND_STAGE_STATUS" && !report_text.empty()) {
                    fake.write(value, report_text);
                }
            }
            return quillbox_status;
        };
    }

    int first_stage(std::vector<std::string> arguments = {upload}) {
        system.err.clear();
        return run_first_stage(system, arguments);
    }
    std::string log_line() const {
        const std::string log = system.file("/board/quillbox.log").value_or("");
        const std::size_t start = log.rfind('\n', log.size() - 2);
        return log.substr(start == std::string::npos ? 0 : start + 1);
    }
    std::string kept_set() const {
        const std::vector<std::string> sets = system.entries(kept_root);
        for (const std::string& name : sets) {
            if (name.starts_with("NODE1-")) {
                return kept_root + "/" + name;
            }
        }
        return "";
    }
};

bool holds(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

TEST(FirstStage, ListsAnUploadWithEverythingInPlaceAndLeavesOnlyDoorSys) {
    Board board;
    board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;

    ASSERT_EQ(board.system.runs.size(), 1u);
    const ProgramStart& start = board.system.runs[0];
    EXPECT_EQ(start.program, "/board/quillbox");
    EXPECT_EQ(start.arguments, std::vector<std::string>{upload});
    const std::vector<std::pair<std::string, std::string>> variables = {
        {"QUILLBOX_DRIVE", "/drive"},
        {"WCNODEID", "1"},
        {"COMSPEC", "/board/command-interpreter"},
        {"QUILLBOX_SECOND_STAGE_STATUS", report}};
    EXPECT_EQ(start.variables, variables);
    EXPECT_EQ(board.seen_in_node,
              (std::vector<std::string>{"DESC.SDI", "DOOR.SYS", "FILEAREA.DAT", "FILE_ID.DIZ"}));
    EXPECT_EQ(board.system.entries(node), std::vector<std::string>{"DOOR.SYS"});
    EXPECT_EQ(board.kept_set(), "");
    EXPECT_EQ(board.log_line(),
              "2026-12-24T12:00:00+0000 node=1 upload=C:\\FILES\\UPLOADS\\NEWGAME.ZIP "
              "host=/drive/FILES/UPLOADS/NEWGAME.ZIP caller=\"JOHN SMITH\" file_id=taken-crlf "
              "area=2 exit=0 kept=- listed: the second stage took the upload\n");
    EXPECT_TRUE(holds(board.system.err, "quilbx1: " + board.log_line()));
}

TEST(FirstStage, AnUploadWithoutAFileIdDizToTakeIsNotedAndDescribedByDescSdiAlone) {
    const std::string big(largest_file_id + 1, 'x');
    struct Case {
        ArchiveSearch search;
        std::string word;
        std::string note;
    };
    const std::vector<Case> cases = {
        {ArchiveSearch{}, "not-an-archive",
         "the upload " + host_upload + " is no archive: no FILE_ID.DIZ taken"},
        {ArchiveSearch{ArchiveState::kind_not_read, "ARJ", false, std::nullopt}, "kind-not-read",
         "the upload " + host_upload +
             " is an archive of kind ARJ, which the stages do not read: no FILE_ID.DIZ taken"},
        {ArchiveSearch{ArchiveState::damaged, "Truncated 7-Zip file body", false, std::nullopt},
         "damaged",
         "the upload " + host_upload +
             " is a damaged archive (\"Truncated 7-Zip file body\"): no FILE_ID.DIZ taken"},
        {ArchiveSearch{ArchiveState::encrypted, "", false, std::nullopt}, "encrypted",
         "the upload " + host_upload + " is encrypted: no FILE_ID.DIZ taken"},
        {ArchiveSearch{ArchiveState::readable, "", false, std::nullopt}, "none",
         "the upload holds no FILE_ID.DIZ"},
        {ArchiveSearch{ArchiveState::readable, "", true, "A link's neighbour\r\n"}, "not-regular",
         "FILE_ID.DIZ in the upload is not a regular file: not taken"},
        {ArchiveSearch{ArchiveState::readable, "", false, big}, "too-large",
         "FILE_ID.DIZ in the upload is larger than 65536 bytes: not taken"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.word);
        Board board;
        board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
        board.system.set_archive(host_upload, test.search);
        ASSERT_EQ(board.first_stage(), 0) << board.system.err;
        EXPECT_EQ(board.seen_in_node,
                  (std::vector<std::string>{"DESC.SDI", "DOOR.SYS", "FILEAREA.DAT"}));
        EXPECT_TRUE(holds(board.system.err, "quilbx1: " + test.note + "\n")) << board.system.err;
        EXPECT_TRUE(holds(board.log_line(), " file_id=" + test.word + " area=2 exit=0 kept=- "))
            << board.log_line();
    }
}

TEST(FirstStage, AFailedSecondStageKeepsWhatARetryNeedsAndTheRetryListsIt) {
    Board board;
    board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
    board.report_text = "1 2\n";
    ASSERT_EQ(board.first_stage(), not_listed_after_run);
    const std::string kept = board.kept_set();
    ASSERT_NE(kept, "");
    EXPECT_EQ(board.system.file(kept + "/DESC.SDI"), "Described by the board\r\n");
    EXPECT_EQ(board.system.file(kept + "/FILE_ID.DIZ"), "Star Trader\r\n");
    EXPECT_EQ(board.system.file(kept + "/DOOR.SYS"), drop_file("JOHN SMITH", 10));
    EXPECT_TRUE(
        holds(board.log_line(),
              " exit=4 kept=" + kept + " not listed: the second stage failed with exit code 1"));
    EXPECT_TRUE(holds(board.log_line(), "; to list it again: quilbx1.sh --retry " + kept + "\n"));
    EXPECT_EQ(board.system.entries(node), std::vector<std::string>{"DOOR.SYS"});

    // The board's DOOR.SYS now names another caller; the retry lists the upload as kept.
    board.system.add_file(node + "/DOOR.SYS", drop_file("MARY JONES"));
    board.system.set_archive(host_upload, ArchiveSearch{});
    board.report_text = "0 2\n";
    board.system.on_run = [&board, inner = board.system.on_run](const ProgramStart& start,
                                                                FakeSystem& fake) {
        EXPECT_EQ(fake.file(node + "/DESC.SDI"), "Described by the board\r\n");
        EXPECT_EQ(fake.file(node + "/FILE_ID.DIZ"), "Star Trader\r\n");
        EXPECT_EQ(fake.file(node + "/DOOR.SYS"), drop_file("JOHN SMITH", 10));
        return inner(start, fake);
    };
    ASSERT_EQ(board.first_stage({"--retry", kept}), 0) << board.system.err;
    EXPECT_TRUE(holds(board.log_line(),
                      "caller=\"JOHN SMITH\" file_id=taken-crlf area=2 exit=0 "
                      "kept=- listed"));
    EXPECT_FALSE(board.system.exists(kept));
    EXPECT_EQ(board.system.file(node + "/DOOR.SYS"), drop_file("MARY JONES"));

    EXPECT_EQ(board.first_stage({"--retry", kept}), stopped_before_run);
    EXPECT_TRUE(holds(board.log_line(), "not listed, QuillBox not run: there is no kept set"));
}

TEST(FirstStage, QuillBoxReadsTheBoardsDescSdiByDosLinesWhateverEndedThem) {
    const struct {
        const char* what;
        std::string board;
        std::string seen;
    } cases[] = {
        {"DOS line ends, byte for byte", std::string("Line one\r\nTwo\0\r\n", 15),
         std::string("Line one\r\nTwo\0\r\n", 15)},
        {"Unix line ends become CR LF", "Line one\nTwo\n", "Line one\r\nTwo\r\n"},
        {"mixed: only the bare LF changes", "Line one\r\nTwo\nThree", "Line one\r\nTwo\r\nThree"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        Board board;
        board.system.add_file(node + "/DESC.SDI", each.board);
        std::optional<std::string> seen;
        board.system.on_run = [&seen, inner = board.system.on_run](const ProgramStart& start,
                                                                   FakeSystem& fake) {
            seen = fake.file(node + "/DESC.SDI");
            return inner(start, fake);
        };
        ASSERT_EQ(board.first_stage(), 0) << board.system.err;
        EXPECT_EQ(seen, each.seen);
        EXPECT_EQ(board.system.entries(node), std::vector<std::string>{"DOOR.SYS"});
    }
}

TEST(FirstStage, AListedUploadsKeptSetGoesOnlyAfterTheLogLineSaysSo) {
    Board board;
    board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
    const std::string kept_desc_sdi = kept_root + "/NODE1-20261224-120000/DESC.SDI";
    board.system.fail(Operation::remove, kept_desc_sdi, "Device or resource busy");
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    EXPECT_TRUE(holds(board.log_line(), " kept=- listed: the second stage took the upload\n"))
        << board.log_line();
    const std::size_t logged = board.system.err.find(" exit=0 kept=- listed");
    const std::size_t noted =
        board.system.err.find("cannot remove the kept set of a listed upload");
    ASSERT_NE(logged, std::string::npos);
    ASSERT_NE(noted, std::string::npos);
    EXPECT_LT(logged, noted);

    // What stayed lists nothing twice.
    const std::string kept = board.kept_set();
    ASSERT_NE(kept, "");
    EXPECT_EQ(board.first_stage({"--retry", kept}), stopped_before_run);
    EXPECT_EQ(board.system.runs.size(), 1u);
}

TEST(FirstStage, AStopBeforeTheRunTakesTheBoardsDescSdiOutOfTheNodeIntoAKeptSet) {
    Board board;
    board.system.add_file(node + "/DESC.SDI", "Earlier caller's text\r\n");
    board.system.unset_variable("COMSPEC");
    ASSERT_EQ(board.first_stage(), stopped_before_run);
    EXPECT_TRUE(board.system.runs.empty());
    EXPECT_EQ(board.system.entries(node), std::vector<std::string>{"DOOR.SYS"});
    const std::string kept = board.kept_set();
    EXPECT_EQ(board.system.file(kept + "/DESC.SDI"), "Earlier caller's text\r\n");
    EXPECT_TRUE(holds(board.log_line(), "file_id=not-looked-for area=- exit=3 kept=" + kept +
                                            " not listed, QuillBox not run: COMSPEC is not set"));

    // The next upload on the node, with no DESC.SDI of its own, is described by its own
    // FILE_ID.DIZ alone.
    board.system.set_variable("COMSPEC", "/board/command-interpreter");
    ASSERT_EQ(board.first_stage(), 0);
    EXPECT_EQ(board.seen_in_node,
              (std::vector<std::string>{"DOOR.SYS", "FILEAREA.DAT", "FILE_ID.DIZ"}));

    // The retry, once COMSPEC is right, takes FILE_ID.DIZ from the upload: it was not looked
    // at before the stop.
    board.system.on_run = [&board, inner = board.system.on_run](const ProgramStart& start,
                                                                FakeSystem& fake) {
        EXPECT_EQ(fake.file(node + "/DESC.SDI"), "Earlier caller's text\r\n");
        EXPECT_EQ(fake.file(node + "/FILE_ID.DIZ"), "Star Trader\r\n");
        return inner(start, fake);
    };
    ASSERT_EQ(board.first_stage({"--retry", kept}), 0) << board.system.err;
}

// A set is made under a name nothing takes and counts only once it holds DOOR.SYS, so no retry
// runs from one that would name another caller; what a killed or failed making leaves goes with
// the next run on that node.
TEST(FirstStage, AKeptSetCountsOnlyOnceItHoldsWhatARetryNeeds) {
    Board board;
    board.system.add_file(node + "/DESC.SDI", "The caller's words\r\n");
    const std::string half_made = kept_root + "/NODE1-20261224-120000.NEW";
    board.system.fail(Operation::rename, half_made, "Input/output error");
    ASSERT_EQ(board.first_stage(), stopped_before_run);
    EXPECT_TRUE(holds(board.log_line(),
                      " kept=- not listed, QuillBox not run: cannot take the board's DESC.SDI "
                      "into this upload's kept set"))
        << board.log_line();
    EXPECT_EQ(board.system.entries(kept_root),
              (std::vector<std::string>{"NODE1-20261224-120000.NEW", "NODE1.LCK", "NODE1.LFT"}));
    EXPECT_EQ(board.system.entries(half_made),
              (std::vector<std::string>{"DESC.SDI", "DOOR.SYS", "UPLOAD"}));
    EXPECT_EQ(board.first_stage({"--retry", half_made}), stopped_before_run);
    EXPECT_TRUE(holds(board.log_line(), "QuillBox not run: there is no kept set " + half_made));

    // Another node's is left to its own node; this node's goes before the next upload, which
    // is then made whole and named before QuillBox runs.
    const std::string other_node = kept_root + "/NODE2-20261224-110000.NEW";
    board.system.add_file(other_node + "/UPLOAD", "C:\\FILES\\UPLOADS\\OTHER.ZIP\n2\n-\n");
    board.system.heal(Operation::rename, half_made);
    board.system.add_file(node + "/DESC.SDI", "The next caller's words\r\n");
    std::vector<std::string> sets_seen;
    std::vector<std::string> set_seen;
    board.system.on_run = [&, inner = board.system.on_run](const ProgramStart& start,
                                                           FakeSystem& fake) {
        sets_seen = fake.entries(kept_root);
        set_seen = fake.entries(board.kept_set());
        return inner(start, fake);
    };
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    EXPECT_EQ(sets_seen, (std::vector<std::string>{"NODE1-20261224-120000", "NODE1.LCK",
                                                   "NODE1.LFT", "NODE2-20261224-110000.NEW"}));
    EXPECT_EQ(set_seen,
              (std::vector<std::string>{"DESC.SDI", "DOOR.SYS", "FILE_ID.DIZ", "UPLOAD"}));
    EXPECT_FALSE(board.system.exists(half_made));
    EXPECT_TRUE(board.system.exists(other_node));
}

// A kill ends a run with nothing more done; played here by an exception the stage does not
// catch. Killed before the board's DESC.SDI is recorded, the node is as the board left it, and
// the board runs the first stage again; killed after, the next run on the node knows the file:
// the same upload run again takes it, and another upload never does.
TEST(FirstStage, ADescSdiBeingTakenWhenTheRunIsKilledGoesToItsOwnUploadAlone) {
    struct Killed {};
    const std::string words = "The killed caller's words\r\n";
    const struct {
        const char* what;
        bool recorded;
        bool run_again;
    } cases[] = {
        {"killed making the set, run again", false, true},
        {"killed filling the set, run again", true, true},
        {"killed filling the set, the next upload instead", true, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        Board board;
        board.system.add_file(node + "/DESC.SDI", words);
        const auto kill = [](const std::string& path) {
            if (path.ends_with(".NEW") || path.ends_with(".NEW/DESC.SDI")) {
                throw Killed{};
            }
        };
        if (each.recorded) {
            board.system.before_writing = kill;
        } else {
            board.system.before_making_directory = kill;
        }
        EXPECT_THROW(board.first_stage(), Killed);
        board.system.before_writing = nullptr;
        board.system.before_making_directory = nullptr;
        EXPECT_EQ(board.system.exists(kept_root + "/NODE1.LFT"), each.recorded);

        std::optional<std::string> seen;
        board.system.on_run = [&seen, inner = board.system.on_run](const ProgramStart& start,
                                                                   FakeSystem& fake) {
            seen = fake.file(node + "/DESC.SDI");
            return inner(start, fake);
        };
        if (each.run_again) {
            ASSERT_EQ(board.first_stage(), 0) << board.system.err;
            EXPECT_EQ(seen, words);
        } else {
            board.system.add_file(node + "/DOOR.SYS", drop_file("MARY JONES"));
            board.system.add_file("/drive/FILES/UPLOADS/NEXTGAME.ZIP", "PK");
            ASSERT_EQ(board.first_stage({"C:\\FILES\\UPLOADS\\NEXTGAME.ZIP"}), 0)
                << board.system.err;
            EXPECT_EQ(seen, std::nullopt);
        }
        EXPECT_EQ(board.system.entries(node), std::vector<std::string>{"DOOR.SYS"});
        EXPECT_EQ(board.system.entries(kept_root), std::vector<std::string>{"NODE1.LCK"});
    }
}

// A set that holds no DOOR.SYS (the run stopped before it was read) says whose DESC.SDI it
// holds, but a retry of it would take the next caller's DOOR.SYS: it is refused.
TEST(FirstStage, ARetryOfASetWithoutDoorSysIsRefused) {
    Board board;
    board.system.add_file(node + "/DESC.SDI", "The caller's words\r\n");
    board.system.remove(node + "/DOOR.SYS");
    ASSERT_EQ(board.first_stage(), stopped_before_run);
    const std::string kept = board.kept_set();
    ASSERT_NE(kept, "");
    EXPECT_FALSE(board.system.exists(kept + "/DOOR.SYS"));

    board.system.add_file(node + "/DOOR.SYS", drop_file("MARY JONES"));
    EXPECT_EQ(board.first_stage({"--retry", kept}), stopped_before_run);
    EXPECT_TRUE(board.system.runs.empty());
    EXPECT_TRUE(holds(board.log_line(), "the kept set " + kept + " holds no DOOR.SYS"))
        << board.log_line();
}

TEST(FirstStage, EveryStopInItsOrderLeavesTheNodeNothingOfTheUpload) {
    const std::string words = "The caller's words\r\n";
    const std::vector<std::string> door_sys_alone = {"DOOR.SYS"};
    struct Case {
        const char* what;
        void (*set_up)(Board&);
        std::vector<std::string> arguments;
        std::string reason;
        // What the node holds after the stop, and the DESC.SDI in the upload's kept set:
        // nothing when the stop came before the node was held, and the board's stays.
        std::vector<std::string> node_after;
        bool kept;
    };
    const auto none = [](Board&) {};
    const std::vector<std::string> untouched = {"DESC.SDI", "DOOR.SYS"};
    const Case cases[] = {
        {"no node id",
         [](Board& board) { board.system.unset_variable("WCNODEID"); },
         {upload},
         "WCNODEID is not set",
         untouched,
         false},
        {"no node id, and a log that cannot be written",
         [](Board& board) {
             board.system.unset_variable("WCNODEID");
             board.system.fail(Operation::lock, "/board/quillbox.log", "Permission denied");
         },
         {upload},
         "cannot append to QUILLBOX_LOG=/board/quillbox.log",
         untouched,
         false},
        {"no node work directory",
         [](Board& board) { board.system.set_variable("WCNODEID", "7"); },
         {upload},
         "no node work directory \\WC30\\WCWORK\\NODE7",
         untouched,
         false},
        {"no kept sets' directory",
         [](Board& board) { board.system.set_variable("QUILLBOX_KEPT", "/board/FILEAREA.DAT"); },
         {upload},
         "the kept sets' directory /board/FILEAREA.DAT is not a directory",
         untouched,
         false},
        {"another first stage on the node",
         [](Board& board) {
             board.system.set_variable("QUILLBOX_NODE_WAIT", "0");
             board.system.hold_lock(kept_root + "/NODE1.LCK");
         },
         {upload},
         "another first stage has been running on node 1",
         untouched,
         true},
        {"a log that cannot be written",
         [](Board& board) {
             board.system.fail(Operation::lock, "/board/quillbox.log", "Permission denied");
         },
         {upload},
         "cannot append to QUILLBOX_LOG=/board/quillbox.log",
         door_sys_alone,
         true},
        {"no arguments",
         none,
         {},
         "expected DOS-PATH [HOST-PATH-OF-UPLOAD], got 0 arguments",
         door_sys_alone,
         true},
        {"three arguments",
         none,
         {upload, host_upload, "extra"},
         "expected DOS-PATH [HOST-PATH-OF-UPLOAD], got 3 arguments",
         door_sys_alone,
         true},
        {"an upload name that is not 8.3",
         none,
         {"C:\\FILES\\UPLOADS\\LONGNAME1.ZIP"},
         "the upload's file name LONGNAME1.ZIP is not a DOS 8.3 name",
         door_sys_alone,
         true},
        {"a DOS path without a directory",
         none,
         {"C:UP.ZIP"},
         "the upload path C:UP.ZIP has no directory",
         door_sys_alone,
         true},
        {"a node wait that is no number",
         [](Board& board) { board.system.set_variable("QUILLBOX_NODE_WAIT", "soon"); },
         {upload},
         "QUILLBOX_NODE_WAIT=soon is not a number of seconds",
         door_sys_alone,
         true},
        {"a FILE_ID.DIZ left that cannot go",
         [](Board& board) { board.system.add_directory(node + "/FILE_ID.DIZ"); },
         {upload},
         "cannot delete the FILE_ID.DIZ left in " + node,
         {"DOOR.SYS", "FILE_ID.DIZ"},
         true},
        {"no DOOR.SYS",
         [](Board& board) { board.system.remove(node + "/DOOR.SYS"); },
         {upload},
         "no DOOR.SYS in " + node,
         {},
         true},
        {"a caller name QuillBox refuses",
         [](Board& board) { board.system.add_file(node + "/DOOR.SYS", drop_file("JOHN|SMITH")); },
         {upload},
         "the caller name on line 10 of " + node + "/DOOR.SYS holds |",
         door_sys_alone,
         true},
        {"no COMSPEC",
         [](Board& board) { board.system.unset_variable("COMSPEC"); },
         {upload},
         "COMSPEC is not set",
         door_sys_alone,
         true},
        {"no QuillBox",
         [](Board& board) { board.system.set_variable("QUILLBOX", "/nonexistent/quillbox"); },
         {upload},
         "QUILLBOX=/nonexistent/quillbox is not an executable program",
         door_sys_alone,
         true},
        {"no upload",
         none,
         {"C:\\FILES\\UPLOADS\\MISSING.ZIP"},
         "the upload C:\\FILES\\UPLOADS\\MISSING.ZIP is not there",
         door_sys_alone,
         true},
        {"no master file-area list",
         [](Board& board) { board.system.set_variable("QUILLBOX_FILEAREA", "/nonexistent"); },
         {upload},
         "QUILLBOX_FILEAREA=/nonexistent is not a readable file",
         door_sys_alone,
         true},
        {"work files that cannot be put in place",
         [](Board& board) {
             board.system.fail(Operation::write, node + "/.QBPLACE-FILEAREA.DAT",
                               "No space left on device");
         },
         {upload},
         "cannot put the work files into " + node,
         door_sys_alone,
         true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        Board board;
        board.system.add_file(node + "/DESC.SDI", words);
        each.set_up(board);
        EXPECT_EQ(board.first_stage(each.arguments), stopped_before_run);
        EXPECT_TRUE(board.system.runs.empty());
        EXPECT_TRUE(holds(board.system.err, each.reason)) << board.system.err;
        EXPECT_EQ(board.system.entries(node), each.node_after);
        EXPECT_EQ(holds(board.system.err, "nothing in the node work directory was touched"),
                  each.node_after == untouched);
        const std::string kept = board.kept_set();
        if (each.kept) {
            ASSERT_NE(kept, "");
            EXPECT_EQ(board.system.file(kept + "/DESC.SDI"), words);
            EXPECT_TRUE(holds(board.system.err, " kept=" + kept + " "));
        } else {
            EXPECT_EQ(kept, "");
        }
        // Copied while another run held the node, or not taken at all.
        if (each.node_after == untouched) {
            EXPECT_EQ(board.system.file(node + "/DESC.SDI"), words);
        }
    }

    // Held, but the DESC.SDI cannot be read: it stays where it is, and the run says why.
    Board board;
    board.system.add_file(node + "/DESC.SDI", words);
    board.system.fail(Operation::read, node + "/DESC.SDI", "Input/output error");
    EXPECT_EQ(board.first_stage(), stopped_before_run);
    EXPECT_TRUE(holds(board.log_line(),
                      "kept=- not listed, QuillBox not run: cannot take the board's DESC.SDI into "
                      "this upload's kept set: Input/output error"));
    EXPECT_EQ(board.system.entries(node), untouched);
}

TEST(FirstStage, AStopOnHowTheUploadWasNamedOffersNoRetryThatWouldStopTheSameWay) {
    const std::vector<std::vector<std::string>> named_wrongly = {
        {}, {upload, host_upload, "extra"}, {"C:\\FILES\\UPLOADS\\LONGNAME1.ZIP"}, {"C:UP.ZIP"}};
    for (const std::vector<std::string>& arguments : named_wrongly) {
        SCOPED_TRACE(arguments.empty() ? "no arguments" : arguments[0]);
        Board board;
        board.system.add_file(node + "/DESC.SDI", "The caller's words\r\n");
        EXPECT_EQ(board.first_stage(arguments), stopped_before_run);
        EXPECT_TRUE(board.log_line().ends_with(
            " a retry would stop the same way: the kept set holds the board's DESC.SDI\n"))
            << board.log_line();
        EXPECT_FALSE(holds(board.log_line(), "to list it again"));
    }

    // A stop that something outside the upload caused still offers the retry.
    Board board;
    board.system.add_file(node + "/DESC.SDI", "The caller's words\r\n");
    board.system.set_variable("QUILLBOX_NODE_WAIT", "soon");
    EXPECT_EQ(board.first_stage(), stopped_before_run);
    EXPECT_TRUE(holds(board.log_line(),
                      "; to list it again: quilbx1.sh --retry " + board.kept_set() + "\n"))
        << board.log_line();
}

TEST(FirstStage, ASystemCallThatFailsStopsTheStepItIsInWithItsText) {
    const std::string fault = "Input/output error";
    struct Case {
        const char* what;
        Operation operation;
        // Under the kept set of an earlier stop, for the retry of it, when it starts with '+'.
        std::string path;
        std::vector<std::string> arguments;
        std::string reason;
    };
    const Case cases[] = {
        {"finding the node work directory",
         Operation::facts,
         node,
         {upload},
         "cannot find the node work directory \\WC30\\WCWORK\\NODE1 under /drive: "},
        {"looking for QuillBox",
         Operation::facts,
         "/board/quillbox",
         {upload},
         "cannot look for QuillBox: "},
        {"looking at the given host path",
         Operation::facts,
         "/board/OTHER.ZIP",
         {upload, "/board/OTHER.ZIP"},
         "the upload /board/OTHER.ZIP is not a readable file: "},
        {"reading the kept set of a retry",
         Operation::facts,
         "+",
         {"--retry"},
         "cannot read the kept set "},
        {"reading a retry's kept DOOR.SYS",
         Operation::read,
         "+/DOOR.SYS",
         {"--retry"},
         "/DOOR.SYS is not a readable regular file: "},
        {"reading a retry's kept DESC.SDI",
         Operation::facts,
         "+/DESC.SDI",
         {"--retry"},
         "/DESC.SDI cannot be read: "},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        Board board;
        std::string path = each.path;
        std::vector<std::string> arguments = each.arguments;
        if (path.starts_with('+')) {
            board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
            board.system.unset_variable("COMSPEC");
            ASSERT_EQ(board.first_stage(), stopped_before_run);
            board.system.set_variable("COMSPEC", "/board/command-interpreter");
            const std::string kept = board.kept_set();
            ASSERT_TRUE(board.system.file(kept + "/DOOR.SYS"));
            path = kept + path.substr(1);
            arguments.push_back(kept);
        }
        board.system.fail(each.operation, path, fault);
        EXPECT_EQ(board.first_stage(arguments), stopped_before_run);
        EXPECT_TRUE(board.system.runs.empty());
        EXPECT_TRUE(holds(board.log_line(), " exit=3 ")) << board.log_line();
        EXPECT_TRUE(holds(board.log_line(), each.reason)) << board.log_line();
        EXPECT_TRUE(holds(board.log_line(), fault)) << board.log_line();
        EXPECT_EQ(board.system.entries(node), std::vector<std::string>{"DOOR.SYS"});
    }
}

TEST(FirstStage, AWorkFileThatCannotBeRemovedIsRecordedAndNeverTakenByTheNextRun) {
    Board board;
    const std::string desc_sdi = node + "/DESC.SDI";
    board.system.add_file(desc_sdi, "Held elsewhere\r\n");
    board.system.fail(Operation::remove, desc_sdi, "cannot delete: Device or resource busy");
    ASSERT_EQ(board.first_stage(), 0);
    EXPECT_TRUE(holds(board.log_line(),
                      "exit=0 kept=- listed: the second stage took the upload; "
                      "left in the node: DESC.SDI\n"));
    ASSERT_TRUE(board.system.file(kept_root + "/NODE1.LFT"));

    // Still held: the next run stops rather than take it for its own.
    EXPECT_EQ(board.first_stage(), stopped_before_run);
    EXPECT_TRUE(board.system.runs.size() == 1);
    EXPECT_TRUE(holds(board.log_line(), "cannot delete the work files left in " + node));

    // Let go of: it goes before the run, which is described by its FILE_ID.DIZ alone.
    board.system.heal(Operation::remove, desc_sdi);
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    EXPECT_EQ(board.seen_in_node,
              (std::vector<std::string>{"DOOR.SYS", "FILEAREA.DAT", "FILE_ID.DIZ"}));
    EXPECT_FALSE(board.system.exists(kept_root + "/NODE1.LFT"));

    // A file of that name written since is the board's own for the upload, and is taken.
    board.system.fail(Operation::remove, desc_sdi, "cannot delete: Device or resource busy");
    board.system.add_file(desc_sdi, "Held elsewhere\r\n");
    ASSERT_EQ(board.first_stage(), 0);
    board.system.heal(Operation::remove, desc_sdi);
    board.system.add_file(desc_sdi, "A new upload's own\r\n");
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    EXPECT_EQ(board.seen_in_node,
              (std::vector<std::string>{"DESC.SDI", "DOOR.SYS", "FILEAREA.DAT", "FILE_ID.DIZ"}));
}

TEST(FirstStage, RefusesWhatWouldListTheUploadWronglyBeforeTouchingTheNode) {
    struct Case {
        const char* what;
        void (*set_up)(Board&);
        std::vector<std::string> arguments;
        std::string reason;
    } cases[] = {
        {"another file as the host path",
         [](Board& board) { board.system.add_file("/drive/FILES/UPLOADS/OTHER.ZIP", "PK"); },
         {"C:\\FILES\\UPLOADS\\NEWGAME.ZIP", "/drive/FILES/UPLOADS/OTHER.ZIP"},
         "the upload's host path /drive/FILES/UPLOADS/OTHER.ZIP is not the file "
         "C:\\FILES\\UPLOADS\\NEWGAME.ZIP names, /drive/FILES/UPLOADS/NEWGAME.ZIP"},
        {"an upload that is not there",
         [](Board&) {},
         {"C:\\FILES\\UPLOADS\\MISSING.ZIP"},
         "the upload C:\\FILES\\UPLOADS\\MISSING.ZIP is not there: no file MISSING.ZIP in "
         "/drive/FILES/UPLOADS"},
        {"a caller name QuillBox would refuse",
         [](Board& board) { board.system.add_file(node + "/DOOR.SYS", drop_file("A|B")); },
         {upload},
         "the caller name on line 10 of /drive/WC30/WCWORK/NODE1/DOOR.SYS holds |"},
        {"another run on the node",
         [](Board& board) { board.system.hold_lock(kept_root + "/NODE1.LCK"); },
         {upload},
         "another first stage has been running on node 1 for 300 s"},
        {"line 3 of DOOR.SYS ends in LF alone",
         [](Board& board) {
             board.system.add_file(node + "/DOOR.SYS", "A\r\nB\r\nC\nD\r\n" + drop_file("X"));
         },
         {upload},
         node + "/DOOR.SYS line 3 holds an LF that ends no line"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Board board;
        test.set_up(board);
        const std::vector<std::string> before = board.system.entries(node);
        EXPECT_EQ(board.first_stage(test.arguments), stopped_before_run);
        EXPECT_TRUE(board.system.runs.empty());
        EXPECT_TRUE(holds(board.log_line(), "not listed, QuillBox not run: " + test.reason))
            << board.log_line();
        EXPECT_EQ(board.system.entries(node), before);
    }
}

TEST(FirstStage, ADropFileOfTheBoardsOwnIsCopiedWithCrLfForTheRunAndTheNodesPutBack) {
    Board board;
    board.system.add_file("/board/DOOR.SYS", drop_file("JOHN SMITH", 12, "\n"));
    board.system.set_variable("QUILLBOX_DOOR_SYS", "/board/DOOR.SYS");
    board.system.on_run = [inner = board.system.on_run](const ProgramStart& start,
                                                        FakeSystem& fake) {
        EXPECT_EQ(fake.file(node + "/DOOR.SYS"), drop_file("JOHN SMITH", 12));
        return inner(start, fake);
    };
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    EXPECT_EQ(board.system.file(node + "/DOOR.SYS"), drop_file("JOHN SMITH"));
    EXPECT_EQ(board.system.file("/board/DOOR.SYS"), drop_file("JOHN SMITH", 12, "\n"));
}

// The board must not write a node's files while its first stage runs; when it does, what it
// wrote is the next caller's, so the clean-up leaves it, knowing its own files by identity and
// not by name, and the log line names it.
TEST(FirstStage, AFileTheBoardWritesIntoTheNodeDuringTheRunIsLeftAlone) {
    const struct {
        const char* what;
        std::string name;
        bool board_drop_file;
        std::string left;
    } cases[] = {
        {"the next caller's DESC.SDI", "DESC.SDI", false,
         "; left in the node: DESC.SDI (written by the board during the run)\n"},
        {"the next caller's FILEAREA.DAT", "FILEAREA.DAT", false,
         "; left in the node: FILEAREA.DAT (written by the board during the run)\n"},
        // The stage's copy stood in the node's place; the board's new one is not put back.
        {"the next caller's DOOR.SYS", "DOOR.SYS", true,
         "listed: the second stage took the upload\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        Board board;
        if (each.board_drop_file) {
            board.system.add_file("/board/DOOR.SYS", drop_file("JOHN SMITH", 12, "\n"));
            board.system.set_variable("QUILLBOX_DOOR_SYS", "/board/DOOR.SYS");
        }
        board.system.add_file(node + "/DESC.SDI", "This caller's words\r\n");
        const std::string written = "Next caller's\r\n";
        board.system.on_run = [&, inner = board.system.on_run](const ProgramStart& start,
                                                               FakeSystem& fake) {
            const int status = inner(start, fake);
            fake.write(node + "/" + each.name, written);
            return status;
        };
        ASSERT_EQ(board.first_stage(), 0) << board.system.err;
        EXPECT_EQ(board.system.file(node + "/" + each.name), written);
        EXPECT_TRUE(holds(board.log_line(), each.left)) << board.log_line();
        EXPECT_FALSE(board.system.exists(kept_root + "/NODE1.LFT"));
    }
}

// While another first stage holds the node, the board has written this upload's DESC.SDI
// there: it is copied, node untouched, into a set of the upload's own with the caller's
// DOOR.SYS, and recorded, so the next upload is not described with it and the retry is. The
// DESC.SDI the running stage placed for its own QuillBox is recorded as its work file and
// never copied.
TEST(FirstStage, AnUploadThatGaveUpWaitingForTheNodeKeepsItsDescSdiForItsRetryAlone) {
    const struct {
        const char* what;
        bool placed_by_the_running_stage;
    } cases[] = {
        {"the board's DESC.SDI for this upload", false},
        {"the running stage's DESC.SDI", true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        Board board;
        const std::string words = "The waiting caller's words\r\n";
        board.system.add_file(node + "/DESC.SDI", words);
        if (each.placed_by_the_running_stage) {
            board.system.add_file(
                kept_root + "/NODE1.LFT",
                format_left_files({*fingerprint(board.system, node, "DESC.SDI")}));
        }
        board.system.hold_lock(kept_root + "/NODE1.LCK");
        board.system.set_variable("QUILLBOX_NODE_WAIT", "2");
        ASSERT_EQ(board.first_stage(), stopped_before_run);
        EXPECT_TRUE(board.system.runs.empty());
        EXPECT_EQ(board.system.entries(node), (std::vector<std::string>{"DESC.SDI", "DOOR.SYS"}));
        const std::string kept = board.kept_set();
        ASSERT_NE(kept, "");
        EXPECT_EQ(board.system.file(kept + "/DESC.SDI"),
                  each.placed_by_the_running_stage ? std::nullopt : std::optional(words));
        EXPECT_EQ(board.system.file(kept + "/DOOR.SYS"), drop_file("JOHN SMITH", 10));
        EXPECT_TRUE(holds(board.log_line(),
                          "caller=\"JOHN SMITH\" file_id=not-looked-for area=- exit=3 kept=" +
                              kept + " not listed, QuillBox not run: another first stage"))
            << board.log_line();
        EXPECT_TRUE(holds(board.log_line(), "; to list it again: quilbx1.sh --retry " + kept));
        if (each.placed_by_the_running_stage) {
            continue;
        }

        // The node is free again; the next upload, with no DESC.SDI of its own, is described
        // by its FILE_ID.DIZ alone, and the waiting caller's words go from the node.
        board.system.release_lock(kept_root + "/NODE1.LCK");
        board.system.add_file(node + "/DOOR.SYS", drop_file("MARY JONES"));
        ASSERT_EQ(board.first_stage(), 0) << board.system.err;
        EXPECT_EQ(board.seen_in_node,
                  (std::vector<std::string>{"DOOR.SYS", "FILEAREA.DAT", "FILE_ID.DIZ"}));
        EXPECT_FALSE(board.system.exists(kept_root + "/NODE1.LFW"));

        board.system.on_run = [inner = board.system.on_run, words](const ProgramStart& start,
                                                                   FakeSystem& fake) {
            EXPECT_EQ(fake.file(node + "/DESC.SDI"), words);
            EXPECT_EQ(fake.file(node + "/DOOR.SYS"), drop_file("JOHN SMITH", 10));
            return inner(start, fake);
        };
        ASSERT_EQ(board.first_stage({"--retry", kept}), 0) << board.system.err;
        EXPECT_TRUE(holds(board.log_line(), "caller=\"JOHN SMITH\" file_id=taken-crlf"))
            << board.log_line();
    }
}

TEST(FirstStage, TellsWhatBecameOfTheUploadByQuillBoxsCodeAndTheReport) {
    struct Case {
        int quillbox_status;
        std::string report;
        int exit_code;
        std::string meaning;
    } cases[] = {
        {0, "", not_listed_after_run, "not listed: the second stage did not report back"},
        {0, "0 2 already-listed\n", not_listed_after_run, "not listed: already listed"},
        {1, "", 1, "not listed: no FILE_ID.DIZ in the upload and no DESC.SDI in the node"},
        {2, "", 2, "not listed: QuillBox stopped on a setup problem"},
        {255, "", 255, "not listed: QuillBox failed"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.meaning);
        Board board;
        board.quillbox_status = test.quillbox_status;
        board.report_text = test.report;
        EXPECT_EQ(board.first_stage(), test.exit_code);
        EXPECT_TRUE(holds(board.log_line(), " exit=" + std::to_string(test.exit_code) +
                                                " kept=" + board.kept_set() + " " + test.meaning))
            << board.log_line();
        EXPECT_NE(board.kept_set(), "");
    }
}

TEST(FirstStage, TheKeptSetsDirectoryAnotherNodeMadeAtTheSameMomentServesToo) {
    Board board;
    board.system.before_making_directory = [&board](const std::string& path) {
        if (path == kept_root) {
            board.system.add_directory(kept_root);
        }
    };
    EXPECT_EQ(board.first_stage(), 0) << board.system.err;
}

TEST(FirstStage, ARunPastItsTimeLimitIsStoppedAndKept) {
    Board board;
    board.system.set_variable("QUILLBOX_TIME_LIMIT", "90");
    board.system.runs_past_time_limit = true;
    EXPECT_EQ(board.first_stage(), not_listed_after_run);
    EXPECT_EQ(board.system.time_limit, std::chrono::seconds(90));
    EXPECT_TRUE(holds(board.log_line(), "kept=" + board.kept_set() +
                                            " not listed: QuillBox and what it started were "
                                            "stopped after 90 s (QUILLBOX_TIME_LIMIT)"));

    Board by_default;
    EXPECT_EQ(by_default.first_stage(), 0);
    EXPECT_EQ(by_default.system.time_limit, std::chrono::seconds(1800));
    by_default.system.set_variable("QUILLBOX_TIME_LIMIT", "soon");
    EXPECT_EQ(by_default.first_stage(), stopped_before_run);
}

TEST(FirstStage, WorkFilesOfARunTheShareFailedInAreNotTakenByTheNext) {
    Board board;
    const std::string desc_sdi = node + "/DESC.SDI";
    board.system.add_file(desc_sdi, "First upload's own\r\n");
    // The share goes away while the second stage runs: QuillBox's deletions are lost, and
    // nothing in the node can be removed, or even listed, any more.
    const auto quillbox = board.system.on_run;
    board.system.on_run = [&board, desc_sdi](const ProgramStart& start, FakeSystem& fake) {
        board.seen_in_node = fake.entries(node);
        for (const auto& [name, value] : start.variables) {
            if (name == "QUILLBOX_SECOND_STAGE_STATUS") {
                fake.write(value, "0 2\n");
            }
        }
        fake.fail(Operation::remove, desc_sdi, "Transport endpoint is not connected");
        fake.fail(Operation::list, node, "Transport endpoint is not connected");
        return 0;
    };
    ASSERT_EQ(board.first_stage(), 0);
    EXPECT_TRUE(holds(board.log_line(),
                      "listed: the second stage took the upload; left in the "
                      "node: perhaps any work file (the node cannot be listed)"));

    // The share is back, and so is the old DESC.SDI; the next upload has none of its own.
    board.system.heal(Operation::remove, desc_sdi);
    board.system.heal(Operation::list, node);
    board.system.on_run = quillbox;
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    EXPECT_EQ(board.seen_in_node,
              (std::vector<std::string>{"DOOR.SYS", "FILEAREA.DAT", "FILE_ID.DIZ"}));
}

TEST(FirstStage, SpeaksInTheConventionsOfTheBoardsSystem) {
    Board board(windows_conventions);
    board.report_text = "1 2\n";
    ASSERT_EQ(board.first_stage(), not_listed_after_run);
    const std::string log = board.system.file("/board/quillbox.log").value_or("");
    EXPECT_TRUE(
        log.ends_with("; to list it again: QUILBX1.BAT /RETRY " + board.kept_set() + "\r\n"))
        << log;
    EXPECT_TRUE(holds(board.system.err, "QUILBX1: "));

    board.system.add_file(node + "/DOOR.SYS", drop_file("JOHN & MARY"));
    EXPECT_EQ(board.first_stage(), stopped_before_run);
    EXPECT_TRUE(
        holds(board.system.err, "the caller name on line 10 of " + node + "/DOOR.SYS holds &"));

    board.system.unset_variable("QUILLBOX");
    board.system.add_file(node + "/DOOR.SYS", drop_file("JOHN SMITH"));
    EXPECT_EQ(board.first_stage(), stopped_before_run);
    EXPECT_TRUE(
        holds(board.system.err, "QuillBox is not installed: no QUILLBOX.EXE next to /quillbox"));

    EXPECT_EQ(board.first_stage({"-X"}), stopped_before_run);
    EXPECT_TRUE(holds(board.system.err, "unknown option -X (see /?)")) << board.system.err;
}

}  // namespace
}  // namespace quillbox::stages
