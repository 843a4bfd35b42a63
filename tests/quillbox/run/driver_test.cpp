/*
 * Runs the whole program against a fake platform and judges it by what is left behind: exit
 * status, console bytes, files, interpreter starts and counted calls. Each test sets up the
 * command tail, variables and files, adds a failure where it needs one, and only then calls
 * run_on, since the expectations read the state the run leaves in the platform. Status 0 goes with
 * a hand-off to the second stage, 2 with input the program turns down, and 255 with an unexpected
 * error.
 */
#include "quillbox/run/driver.hpp"

#include <gtest/gtest.h>

#include "support/fake_platform.hpp"
#include "support/node_files.hpp"

namespace quillbox {
namespace {

using testing::FakePlatform;
using testing::in_node3;
using testing::prepare_node3;
using testing::run_on;

// Starts with a line end of its own, so it follows a finished message after a blank line. Tests
// compare the console byte for byte, so both line ends count.
constexpr std::string_view closing = "\r\nQuillBox! version 1.0\r\n";
constexpr std::string_view usage =
    "QUILLBOX.EXE is to be run from QUILBX1.BAT (see documentation file).\r\n";
const std::vector<std::string> work_files = {"FILE_ID.DIZ", "DESC.SDI", "FILEAREA.DAT",
                                             "QUILLBOX.TMP"};

void add_work_files(FakePlatform& platform, std::string_view directory) {
    for (const auto& name : work_files) {
        platform.add_file(std::string(directory) + name, "x\r\n");
    }
}

// Stops at the first file found. Expecting false therefore demands that all four are gone, while
// expecting true is met by a single survivor.
bool any_work_file_in(const FakePlatform& platform, std::string_view directory) {
    for (const auto& name : work_files) {
        if (platform.has_file(std::string(directory) + name)) {
            return true;
        }
    }
    return false;
}

TEST(WholeRun, HandsOffAndCleansUp) {
    FakePlatform platform;
    prepare_node3(platform);
    platform.add_file(in_node3("DESC.SDI"), "Great new game\r\n");
    EXPECT_EQ(run_on(platform), 0);
    EXPECT_EQ(platform.console_bytes(), closing);
    ASSERT_EQ(platform.interpreter_starts().size(), 1u);
    EXPECT_EQ(platform.interpreter_starts()[0].command, "QUILBX2 2 X JOHN SMITH");
    EXPECT_EQ(platform.interpreter_starts()[0].comspec, "/bin/interpreter");
    EXPECT_FALSE(any_work_file_in(platform, testing::node3));
    // DOOR.SYS lies in the same directory but is not a work file, so clean-up has to leave it
    // alone.
    EXPECT_TRUE(platform.has_file(in_node3("DOOR.SYS")));
    EXPECT_EQ(platform.open_handles(), 0u);
}

// An empty or blank tail asks for the usage, and so does /? anywhere in it, even inside a file
// name. The rows without a node id show the order of the checks: they get the usage, not the
// message about WCNODEID.
TEST(WholeRun, UsageComesFirstAndStillCleansUp) {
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
        FakePlatform platform;
        platform.tail = c.tail;
        if (c.node_id_set) {
            platform.set_variable("WCNODEID", "3");
        }
        // The id is appended straight to NODE, so with none set the clean-up works on the
        // directory NODE itself.
        const std::string_view directory =
            c.node_id_set ? testing::node3 : "\\WC30\\WCWORK\\NODE\\";
        add_work_files(platform, directory);
        EXPECT_EQ(run_on(platform), 2);
        EXPECT_EQ(platform.console_bytes(), std::string(usage) + std::string(closing));
        EXPECT_FALSE(any_work_file_in(platform, directory));
    }
}

// An unset variable and an empty one must give the same result. Node 3's files stay, as nothing
// names that node, and the zero open_read calls show that the run stops before it reads a file.
TEST(WholeRun, MissingNodeIdCleansUpTheBareNodeDirectory) {
    for (const bool empty_value : {false, true}) {
        SCOPED_TRACE(empty_value);
        FakePlatform platform;
        platform.tail = "C:\\UP\\A.ZIP";
        if (empty_value) {
            platform.set_variable("WCNODEID", "");
        }
        add_work_files(platform, "\\WC30\\WCWORK\\NODE\\");
        add_work_files(platform, testing::node3);
        EXPECT_EQ(run_on(platform), 2);
        EXPECT_EQ(platform.console_bytes(),
                  "Environment variable WCNODEID must be set.\r\n" + std::string(closing));
        EXPECT_FALSE(any_work_file_in(platform, "\\WC30\\WCWORK\\NODE\\"));
        EXPECT_TRUE(platform.has_file(in_node3("FILE_ID.DIZ")));
        EXPECT_EQ(platform.calls(FakePlatform::Call::open_read), 0);
    }
}

TEST(WholeRun, CleanUpPassesOverEachFailedStepOnItsOwn) {
    FakePlatform platform;
    prepare_node3(platform);
    platform.add_file(in_node3("FILE_ID.DIZ"), "Line\r\n", /*read_only=*/true);
    platform.fail({FakePlatform::Call::console, error_code::device_io_error, std::nullopt, 1});
    EXPECT_EQ(run_on(platform), 0);
    // The failed first write takes the leading line end with it, yet the banner after it is still
    // printed.
    EXPECT_EQ(platform.console_bytes(), "QuillBox! version 1.0\r\n");
    EXPECT_TRUE(platform.has_file(in_node3("FILE_ID.DIZ")));
    EXPECT_FALSE(platform.has_file(in_node3("FILEAREA.DAT")));
    EXPECT_FALSE(platform.has_file(in_node3("QUILLBOX.TMP")));
    // One attempt for each of the four work files: the refusal on the read-only FILE_ID.DIZ does
    // not end the loop over the rest.
    EXPECT_EQ(platform.calls(FakePlatform::Call::remove), 4);
}

TEST(WholeRun, FailurePrintingTheUsageIsReportedWithAnEmptyText) {
    FakePlatform platform;
    platform.fail({FakePlatform::Call::console, error_code::device_io_error, std::nullopt, 1});
    EXPECT_EQ(run_on(platform), 255);
    EXPECT_EQ(platform.console_bytes(), "Error 57 () in line 30 \r\n" + std::string(closing));
}

TEST(WholeRun, AnyOtherExceptionIsAnInternalError) {
    FakePlatform platform;
    prepare_node3(platform);
    platform.add_file(in_node3("FILE_ID.DIZ"), "Line\r\n");
    // The injected failure carries code 0, but the report must show 51, the code for an exception
    // the program does not expect.
    platform.fail({FakePlatform::Call::read, 0, in_node3("DOOR.SYS"), 1, true});
    EXPECT_EQ(run_on(platform), 255);
    EXPECT_EQ(platform.console_bytes(),
              "Error 51 (Internal error) in line 210 \r\n" + std::string(closing));
    // DOOR.SYS was open when the read failed; every work file is still deleted.
    EXPECT_FALSE(any_work_file_in(platform, testing::node3));
    EXPECT_TRUE(platform.interpreter_starts().empty());
}

TEST(WholeRun, ConsoleThatCannotTakeTheTrapsMessageIsTheFatalStop) {
    FakePlatform platform;
    platform.tail = "C:\\FILES\\UPLOADS\\NEWGAME.ZIP";
    platform.set_variable("WCNODEID", "3");
    platform.add_file(in_node3("DESC.SDI"), "kept\r\n");
    // No count is given here, unlike in the tests that fail one write, so the report of the error
    // fails as well. The run then ends without clean-up: no removal is tried and DESC.SDI
    // survives.
    platform.fail({FakePlatform::Call::console, error_code::device_io_error});
    EXPECT_EQ(run_on(platform), 255);
    EXPECT_EQ(platform.console_bytes(), "");
    EXPECT_EQ(platform.calls(FakePlatform::Call::remove), 0);
    EXPECT_TRUE(platform.has_file(in_node3("DESC.SDI")));
}

TEST(WholeRun, NodeIdCannotLeadOutOfTheNodeWorkDirectory) {
    for (const std::string id : {"3\\..\\..", "3/../..", "/"}) {
        SCOPED_TRACE(id);
        FakePlatform platform;
        prepare_node3(platform);
        platform.variables = {"WCNODEID=" + id};
        // These are the places such ids could reach. From NODE3, the id 3\..\.. climbs to WCWORK
        // and then to WC30, so a clean-up that followed it would delete the files planted there.
        add_work_files(platform, "\\WC30\\");
        add_work_files(platform, "\\WC30\\WCWORK\\");
        add_work_files(platform, "\\");
        EXPECT_EQ(run_on(platform), 2);
        EXPECT_EQ(platform.console_bytes(), "ERROR: Unable to open \\WC30\\WCWORK\\NODE" + id +
                                                "\\FILEAREA.DAT\r\n" + std::string(closing));
        EXPECT_TRUE(any_work_file_in(platform, "\\WC30\\"));
        EXPECT_TRUE(any_work_file_in(platform, "\\WC30\\WCWORK\\"));
        EXPECT_TRUE(any_work_file_in(platform, "\\"));
        EXPECT_EQ(platform.calls(FakePlatform::Call::remove), 0);
    }
}

TEST(WholeRun, VeryLongUploadPathIsReportedWhole) {
    FakePlatform platform;
    prepare_node3(platform);
    // The directory is 3 + 5000 + 1 = 5004 characters long, and the message must repeat all of it,
    // without the file name A.ZIP.
    const std::string directory = "C:\\" + std::string(5000, 'D') + "\\";
    platform.tail = directory + "A.ZIP";
    EXPECT_EQ(run_on(platform), 2);
    EXPECT_EQ(platform.console_bytes(),
              "No area for path \r\n" + directory + "\r\n found\r\n" + std::string(closing));
}

}  // namespace
}  // namespace quillbox
