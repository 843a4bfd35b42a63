/*
 * Runs the whole program against a fake host and checks what it leaves behind: exit code, console
 * bytes, interpreter starts, remaining files and calls made. Each test prepares the host first,
 * with its command tail, variables, files and planned failures, then calls run_on once and reads
 * the results from the same host. Together the tests pin down which endings still remove the work
 * files and print the closing line, and which ones must leave the files alone.
 */
#include "run/driver.hpp"

#include <gtest/gtest.h>

#include "support/fake_host.hpp"
#include "support/node_files.hpp"

namespace quillbox {
namespace {

using testing::FakeHost;
using testing::in_node3;
using testing::prepare_node3;
using testing::run_on;

constexpr std::string_view closing = "\r\nQuillBox! version 1.0\r\n";
constexpr std::string_view usage =
    "QUILLBOX.EXE is to be run from QUILBX1.BAT (see documentation file).\r\n";
const std::vector<std::string> work_files = {"FILE_ID.DIZ", "DESC.SDI", "FILEAREA.DAT",
                                             "QUILLBOX.TMP"};

// The contents do not matter to the tests that use this; they check only whether the files are
// still there afterwards.
void add_work_files(FakeHost& host, std::string_view directory) {
    for (const auto& name : work_files) {
        host.add_file(std::string(directory) + name, "x\r\n");
    }
}

bool any_work_file_in(const FakeHost& host, std::string_view directory) {
    for (const auto& name : work_files) {
        if (host.has_file(std::string(directory) + name)) {
            return true;
        }
    }
    return false;
}

TEST(WholeRun, HandsOffAndCleansUp) {
    FakeHost host;
    prepare_node3(host);
    host.add_file(in_node3("DESC.SDI"), "Great new game\r\n");
    EXPECT_EQ(run_on(host), 0);
    EXPECT_EQ(host.console_bytes(), closing);
    ASSERT_EQ(host.interpreter_starts().size(), 1u);
    EXPECT_EQ(host.interpreter_starts()[0].command, "QUILBX2 2 X JOHN SMITH");
    EXPECT_EQ(host.interpreter_starts()[0].comspec, "/bin/interpreter");
    EXPECT_FALSE(any_work_file_in(host, testing::node3));
    EXPECT_TRUE(host.has_file(in_node3("DOOR.SYS")));
    EXPECT_EQ(host.open_handles(), 0u);
}

TEST(WholeRun, UsageComesFirstAndStillCleansUp) {
    // The usage wins over a missing node id, as the two cases without one show. The text /? counts
    // anywhere in the tail, even in the middle of a path such as C:\UP\A/?.ZIP.
    const struct {
        std::string tail;
        bool node_id_set;
    } cases[] = {
        {"", true},
        {"     ", true},
        {"/?", false},
        {"C:\\UP\\A/?.ZIP", true},
        {"C:\\UP\\A.ZIP /?", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        FakeHost host;
        host.tail = c.tail;
        if (c.node_id_set) {
            host.set_variable("WCNODEID", "3");
        }
        // Without a node id the directory name simply ends after NODE, and clean-up works there.
        const std::string_view directory =
            c.node_id_set ? testing::node3 : "\\WC30\\WCWORK\\NODE\\";
        add_work_files(host, directory);
        EXPECT_EQ(run_on(host), 2);
        EXPECT_EQ(host.console_bytes(), std::string(usage) + std::string(closing));
        EXPECT_FALSE(any_work_file_in(host, directory));
    }
}

TEST(WholeRun, MissingNodeIdCleansUpTheBareNodeDirectory) {
    // A variable set to nothing must be treated like one that is not set.
    for (const bool empty_value : {false, true}) {
        SCOPED_TRACE(empty_value);
        FakeHost host;
        host.tail = "C:\\UP\\A.ZIP";
        if (empty_value) {
            host.set_variable("WCNODEID", "");
        }
        add_work_files(host, "\\WC30\\WCWORK\\NODE\\");
        // These files belong to another node's directory and must survive, which the FILE_ID.DIZ
        // check below confirms.
        add_work_files(host, testing::node3);
        EXPECT_EQ(run_on(host), 2);
        EXPECT_EQ(host.console_bytes(),
                  "Environment variable WCNODEID must be set.\r\n" + std::string(closing));
        EXPECT_FALSE(any_work_file_in(host, "\\WC30\\WCWORK\\NODE\\"));
        EXPECT_TRUE(host.has_file(in_node3("FILE_ID.DIZ")));
        EXPECT_EQ(host.calls(FakeHost::Call::open_read), 0);
    }
}

TEST(WholeRun, CleanUpPassesOverEachFailedStepOnItsOwn) {
    FakeHost host;
    prepare_node3(host);
    host.add_file(in_node3("FILE_ID.DIZ"), "Line\r\n", /*read_only=*/true);
    // Only the leading line break of the closing text is lost, so it is written by a call of its
    // own and the version line still follows.
    host.fail({FakeHost::Call::console, error_code::device_io_error, std::nullopt, 1});
    EXPECT_EQ(run_on(host), 0);
    EXPECT_EQ(host.console_bytes(), "QuillBox! version 1.0\r\n");
    EXPECT_TRUE(host.has_file(in_node3("FILE_ID.DIZ")));
    EXPECT_FALSE(host.has_file(in_node3("FILEAREA.DAT")));
    EXPECT_FALSE(host.has_file(in_node3("QUILLBOX.TMP")));
    // One removal for each work file name: the read-only FILE_ID.DIZ stays, yet the others are
    // still tried.
    EXPECT_EQ(host.calls(FakeHost::Call::remove), 4);
}

// The tail is empty, so the run goes for the usage. The failed print ends in the error message and
// exit code 255, and the closing text still appears.
TEST(WholeRun, FailurePrintingTheUsageIsReportedWithAnEmptyText) {
    FakeHost host;
    host.fail({FakeHost::Call::console, error_code::device_io_error, std::nullopt, 1});
    EXPECT_EQ(run_on(host), 255);
    EXPECT_EQ(host.console_bytes(), "Error 57 () in line 30 \r\n" + std::string(closing));
}

TEST(WholeRun, ConsoleThatCannotTakeTheTrapsMessageIsTheFatalStop) {
    FakeHost host;
    host.tail = "C:\\FILES\\UPLOADS\\NEWGAME.ZIP";
    host.set_variable("WCNODEID", "3");
    host.add_file(in_node3("DESC.SDI"), "kept\r\n");
    // Here the error message cannot be printed either. The run then stops without cleaning up, so
    // nothing is removed and DESC.SDI is kept.
    host.fail({FakeHost::Call::console, error_code::device_io_error});
    EXPECT_EQ(run_on(host), 255);
    EXPECT_EQ(host.console_bytes(), "");
    EXPECT_EQ(host.calls(FakeHost::Call::remove), 0);
    EXPECT_TRUE(host.has_file(in_node3("DESC.SDI")));
}

TEST(WholeRun, NodeIdCannotLeadOutOfTheNodeWorkDirectory) {
    FakeHost host;
    prepare_node3(host);
    // Put after NODE, this value gives \WC30\WCWORK\NODE3\..\..\, which resolves to \WC30\. Work
    // files there and in the root must stay, so the run may not ask for a single removal.
    host.variables = {"WCNODEID=3\\..\\.."};
    add_work_files(host, "\\WC30\\");
    add_work_files(host, "\\");
    EXPECT_EQ(run_on(host), 2);
    EXPECT_EQ(host.console_bytes(),
              "ERROR: Unable to open \\WC30\\WCWORK\\NODE3\\..\\..\\FILEAREA.DAT\r\n" +
                  std::string(closing));
    EXPECT_TRUE(any_work_file_in(host, "\\WC30\\"));
    EXPECT_TRUE(any_work_file_in(host, "\\"));
    EXPECT_EQ(host.calls(FakeHost::Call::remove), 0);
}

TEST(WholeRun, VeryLongUploadPathIsReportedWhole) {
    FakeHost host;
    prepare_node3(host);
    // Makes a directory of 5004 characters, the drive and both backslashes included. The message
    // must repeat it uncut, with its trailing backslash.
    const std::string directory = "C:\\" + std::string(5000, 'D') + "\\";
    host.tail = directory + "A.ZIP";
    EXPECT_EQ(run_on(host), 2);
    EXPECT_EQ(host.console_bytes(),
              "No area for path \r\n" + directory + "\r\n found\r\n" + std::string(closing));
}

}  // namespace
}  // namespace quillbox
