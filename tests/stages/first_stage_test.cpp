/*
 * Runs the whole first stage, run_first_stage, on a fake board and checks the outward signs of
 * each ending: the exit code, the log line, what is left in the node work directory, and whether a
 * set is kept for a retry or put apart as refused. Board builds a node where an upload gets
 * listed, and its on_run hook plays QuillBox; tests wrap that hook to look into the node at the
 * moment QuillBox would read it. Files, settings, locks and injected failures last between runs on
 * one Board, which is how retries, killed runs and following uploads are played.
 */
#include "stages/first_stage/first_stage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board/closing_banner.hpp"
#include "board/dos_text.hpp"
#include "board/file_area_record.hpp"
#include "stages/fake_system.hpp"
#include "stages/first_stage/file_id.hpp"
#include "stages/kept_sets/leftovers.hpp"
#include "stages/second_stage/file_list.hpp"
#include "stages/stop_reason.hpp"
#include "support/drop_files.hpp"

namespace quillbox::stages {
namespace {

using testing::FakeSystem;
using testing::Operation;

const std::string node = "/drive/WC30/WCWORK/NODE1";
const std::string upload = "C:\\FILES\\UPLOADS\\NEWGAME.ZIP";
const std::string host_upload = "/drive/FILES/UPLOADS/NEWGAME.ZIP";
const std::string kept_root = "/drive/WC30/WCWORK/QBKEPT";
// The set is named after the node and the fake clock's time, the same time that starts the log
// line. Tests can therefore name a set's path before the run that makes it, for instance to make
// one step on it fail.
const std::string report = "/drive/WC30/WCWORK/QBKEPT/NODE1-20261224-120000/REPORT";
// The refused sets lie inside the kept sets' directory, so a listing of kept_root can show REFUSED
// beside the sets, the lock NODE1.LCK and the record NODE1.LFT. kept_set() passes these over
// because it looks for names that start with "NODE1-".
const std::string refused_root = kept_root + "/REFUSED";
// A directory of more characters than an area's directory can hold.
const std::string long_directory(70, 'A');

// A drop file as long as a board's own, 31 lines.
std::string drop_file(const std::string& caller, int lines = 31, const char* ending = "\r\n") {
    return quillbox::testing::drop_file(caller, lines, ending);
}

// The order of the records gives the area its number: the upload's directory is in the second one,
// hence area=2 in the log lines and the 2 in the second stage's report.
std::string file_area_list() {
    return board::file_area_record("C:\\FILES\\GAMES\\") +
           board::file_area_record("C:\\FILES\\UPLOADS\\");
}

// What QuillBox writes to the console last, on every run.
const std::string closing = "\r\n" + std::string(board::closing_banner_line) + "\r\n";

// A board with node 1 on /drive, the upload NEWGAME.ZIP holding a FILE_ID.DIZ, and a QuillBox
// that plays its part: it checks what lies in the node, deletes its work files and, as the
// sample second stage would, reports the upload listed in area 2.
struct Board {
    FakeSystem system;
    // Taken by on_run before it deletes anything, so it shows the node as QuillBox finds it. A run
    // that stops before QuillBox leaves the listing of the run before.
    std::vector<std::string> seen_in_node;
    // The second stage's exit code, then the area, then perhaps a further word. Empty means that
    // no report is written, as when QuillBox ends without a second stage that reports back.
    std::string report_text = "0 2\n";
    int quillbox_status = 0;

    // Each test starts from a board on which the upload is listed with exit code 0, and then
    // spoils or adds what it is about. A failure can so be traced to the one thing the test
    // changed.
    explicit Board(const SystemConventions& conventions = posix_conventions) : system(conventions) {
        system.set_drive('C', "/drive");
        system.add_file(node + "/DOOR.SYS", drop_file("JOHN SMITH"));
        system.add_file(host_upload, "PK");
        // The four values are the archive's state, a text that goes with some states, whether a
        // member that is no regular file was found, and the first regular member's bytes. The
        // bytes end in LF alone, so a run with nothing else changed logs taken-crlf and QuillBox
        // finds "Star Trader\r\n".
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
        system.program_console = closing;
        // The hook holds a pointer to this Board, so a Board has to stay where it was built; a
        // copied or moved one would carry a hook that still writes to the old object. Tests that
        // replace on_run keep the old hook as inner and call it, since without it there is no
        // report and no work file is deleted.
        system.on_run = [this](const ProgramStart& start, FakeSystem& fake) {
            seen_in_node = fake.entries(node);
            // DOOR.SYS is not among them. It is the board's file, and whatever becomes of it after
            // the run is the stage's doing.
            for (const char* name : {"FILE_ID.DIZ", "DESC.SDI", "FILEAREA.DAT", "QUILLBOX.TMP"}) {
                try {
                    fake.remove(node + "/" + name);
                } catch (const SystemFailure&) {
                    // QuillBox passes a failed deletion over.
                }
            }
            // The path of the report is taken from the variables QuillBox was started with, not
            // from the constant above, so the hook also serves runs whose set has another name.
            for (const auto& [name, value] : start.variables) {
                if (name == "QUILLBOX_SECOND_STAGE_STATUS" && !report_text.empty()) {
                    fake.write(value, report_text);
                }
            }
            return quillbox_status;
        };
    }

    // Standard error is emptied first, so checks on it see this run alone. The console text and
    // the list of runs are not: a test with several runs clears them itself, or counts the runs of
    // all of them together.
    int first_stage(std::vector<std::string> arguments = {upload}) {
        system.err.clear();
        return run_first_stage(system, arguments);
    }
    std::string log_line() const {
        const std::string log = system.file("/board/quillbox.log").value_or("");
        // Searching from the character before the final line end finds the end of the line before
        // the last: for "a\nb\n", of size 4, the search starts at index 2, finds the LF at 1 and
        // gives "b\n". A log of one line has no such LF and is returned whole. For an empty log
        // the subtraction wraps round, the search finds nothing and the result is empty.
        const std::size_t start = log.rfind('\n', log.size() - 2);
        return log.substr(start == std::string::npos ? 0 : start + 1);
    }
    // The node's set in the kept sets' directory, or in its refused sets' directory.
    std::string kept_set(const std::string& root = kept_root) const {
        const std::vector<std::string> sets = system.entries(root);
        for (const std::string& name : sets) {
            // A set still being made, whose name ends in .NEW, starts the same way and would match
            // too. Tests about such sets therefore name their paths themselves.
            if (name.starts_with("NODE1-")) {
                return root + "/" + name;
            }
        }
        return "";
    }
    std::string refused_set() const { return kept_set(refused_root); }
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
    // Compared as a list, so the order of the variables counts as well as their values. The
    // report's path lies inside the set made for this upload, so that set has to exist before
    // QuillBox starts.
    const std::vector<std::pair<std::string, std::string>> variables = {
        {"QUILLBOX_DRIVE", "/drive"},
        {"WCNODEID", "1"},
        {"COMSPEC", "/board/command-interpreter"},
        {"QUILLBOX_SECOND_STAGE_STATUS", report}};
    EXPECT_EQ(start.variables, variables);
    // Names are expected in byte order, in which FILEAREA.DAT comes before FILE_ID.DIZ because A
    // sorts before the underscore.
    EXPECT_EQ(board.seen_in_node,
              (std::vector<std::string>{"DESC.SDI", "DOOR.SYS", "FILEAREA.DAT", "FILE_ID.DIZ"}));
    EXPECT_EQ(board.system.entries(node), std::vector<std::string>{"DOOR.SYS"});
    // A listed upload leaves no set: the one made before the run is removed, and the log line says
    // kept=-.
    EXPECT_EQ(board.kept_set(), "");
    EXPECT_EQ(board.log_line(),
              "2026-12-24T12:00:00+0000 node=1 upload=C:\\FILES\\UPLOADS\\NEWGAME.ZIP "
              "host=/drive/FILES/UPLOADS/NEWGAME.ZIP caller=\"JOHN SMITH\" file_id=taken-crlf "
              "area=2 exit=0 kept=- quillbox=\"\" listed: the second stage took the upload\n");
    // Standard error repeats the log line after the program's own name, so the outcome can also be
    // read where no log can be written.
    EXPECT_TRUE(holds(board.system.err, "quilbx1: " + board.log_line()));
}

// An upload whose archive gives nothing is still listed as long as the board's DESC.SDI describes
// it; the reason goes to standard error as a note and to the log line as one word. Without the
// DESC.SDI added in the loop these runs would not reach QuillBox.
TEST(FirstStage, AnUploadWithoutAFileIdDizToTakeIsNotedAndDescribedByDescSdiAlone) {
    // One byte more than the limit. In the case with a link, regular bytes are there as well and
    // must still not be used: a single member that is no regular file rules out the others.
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
        {ArchiveSearch{ArchiveState::gave_up, "the limit of 256 MiB decompressed was reached",
                       false, std::nullopt},
         "gave-up",
         "looking for FILE_ID.DIZ in the upload " + host_upload +
             " gave up: the limit of 256 MiB decompressed was reached: no FILE_ID.DIZ taken"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.word);
        Board board;
        board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
        board.system.set_archive(host_upload, test.search);
        ASSERT_EQ(board.first_stage(), 0) << board.system.err;
        // FILE_ID.DIZ is missing from the node altogether rather than placed empty, so QuillBox
        // has only DESC.SDI to read.
        EXPECT_EQ(board.seen_in_node,
                  (std::vector<std::string>{"DESC.SDI", "DOOR.SYS", "FILEAREA.DAT"}));
        EXPECT_TRUE(holds(board.system.err, "quilbx1: " + test.note + "\n")) << board.system.err;
        EXPECT_TRUE(holds(board.log_line(),
                          " file_id=" + test.word + " area=2 exit=0 kept=- quillbox=\"\" "))
            << board.log_line();
    }
}

// The FILE_ID.DIZ in the node as QuillBox finds it, on each run of QuillBox.
void see_file_id(Board& board, std::optional<std::string>& seen) {
    // The file is read before inner runs, because inner deletes it. The hook keeps a reference to
    // seen, which therefore has to outlive the runs, and wraps whatever on_run is at the time of
    // the call, so a hook set later replaces it. When QuillBox is not run, seen keeps its old
    // value; a test that runs twice resets it in between.
    board.system.on_run = [&seen, inner = board.system.on_run](const ProgramStart& start,
                                                               FakeSystem& fake) {
        seen = fake.file(node + "/FILE_ID.DIZ");
        return inner(start, fake);
    };
}

std::string lines_of(int count) {
    std::string text;
    for (int number = 2; number <= count; ++number) {
        text += "Line " + std::to_string(number) + "\r\n";
    }
    return text;
}

// Three forms of the description are told apart by the log word: taken for bytes that needed no
// change, taken-crlf where only bare LFs became CR LF, and taken-tidied where tidying changed
// more. With the setting at 1 tidying is left out, but the line ends are still converted, since
// QuillBox reads DOS lines.
TEST(FirstStage, QuillBoxGetsTheFileIdDizTidiedUnlessTheSysopAsksForItsBytes) {
    const std::string sixty_five =
        "A space trading game of a hundred stars and a thousand pirates!!";
    struct Case {
        const char* what;
        std::string file_id;
        // Nothing when the node has none.
        std::optional<std::string> desc_sdi;
        // Nothing when it is not set.
        std::optional<std::string> as_is;
        std::string seen;
        std::string word;
    };
    const Case cases[] = {
        {"nothing to tidy", "Star Trader\r\n", std::nullopt, std::nullopt, "Star Trader\r\n",
         "taken"},
        {"tidied", "\r\n\x1b[1mStar Trader \r\n", std::nullopt, std::nullopt, "Star Trader\r\n",
         "taken-tidied"},
        {"tidied, with its Unix line ends", "\nStar Trader\n", std::nullopt, std::nullopt,
         "Star Trader\r\n", "taken-tidied"},
        {"only its Unix line ends made CR LF", "Star Trader\n", std::nullopt, std::nullopt,
         "Star Trader\r\n", "taken-crlf"},
        {"as it is, asked for", "\r\n\x1b[1mStar Trader \r\n", std::nullopt, "1",
         "\r\n\x1b[1mStar Trader \r\n", "taken"},
        {"as it is, but for its Unix line ends", "\nStar Trader \n", std::nullopt, "1",
         "\r\nStar Trader \r\n", "taken-crlf"},
        {"tidied, asked for", "\r\nStar Trader\r\n", std::nullopt, "0", "Star Trader\r\n",
         "taken-tidied"},
        {"tidied when the setting is empty", "\r\nStar Trader\r\n", std::nullopt, "",
         "Star Trader\r\n", "taken-tidied"},
        {"a line of 65 that QuillBox makes line 1 is parted", sixty_five + "\r\n", std::nullopt,
         std::nullopt, "A space trading game of a hundred stars and a thousand\r\npirates!!\r\n",
         "taken-tidied"},
        {"beside a DESC.SDI line, a line of 65 fits", sixty_five + "\r\n",
         std::string("Described by the board\r\n"), std::nullopt, sixty_five + "\r\n", "taken"},
        // Read as QuillBox reads the copy it gets, the DESC.SDI line repeats the first line,
        // which QuillBox then drops: fifteen lines fit with it.
        {"a DESC.SDI line with a Unix line end", "Space game\r\n" + lines_of(15),
         std::string("Space game\n"), std::nullopt, "Space game\r\n" + lines_of(15), "taken"},
        {"beside another DESC.SDI line, the last that fits is the mark",
         "Space game\r\n" + lines_of(15), std::string("Other\r\n"), std::nullopt,
         "Space game\r\n" + lines_of(12) + "(more in FILE_ID.DIZ)\r\n", "taken-tidied"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        Board board;
        board.system.set_archive(host_upload,
                                 ArchiveSearch{ArchiveState::readable, "", false, each.file_id});
        if (each.desc_sdi) {
            board.system.add_file(node + "/DESC.SDI", *each.desc_sdi);
        }
        if (each.as_is) {
            board.system.set_variable("QUILLBOX_DIZ_AS_IS", *each.as_is);
        }
        std::optional<std::string> seen;
        // Wrapped after the Board is built and before the run, so that it sees the file as placed,
        // not the bytes in the archive.
        see_file_id(board, seen);
        ASSERT_EQ(board.first_stage(), 0) << board.system.err;
        EXPECT_EQ(seen, each.seen);
        EXPECT_TRUE(holds(board.log_line(), " file_id=" + each.word + " area=2 exit=0 "))
            << board.log_line();
    }

    // A value that is neither stops before QuillBox runs, saying so, and keeps the upload.
    Board board;
    // The DESC.SDI is there to show that a stop over a wrong setting still takes the board's file
    // out of the node and into a kept set. Left behind, it would describe the next upload.
    board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
    board.system.set_variable("QUILLBOX_DIZ_AS_IS", "yes");
    EXPECT_EQ(board.first_stage(), stopped_before_run);
    EXPECT_TRUE(board.system.runs.empty());
    EXPECT_TRUE(holds(board.log_line(), " kept=" + board.kept_set() +
                                            " quillbox=- not listed, QuillBox not run: "
                                            "QUILLBOX_DIZ_AS_IS=yes is neither 0 nor 1"))
        << board.log_line();
    EXPECT_EQ(board.system.entries(node), std::vector<std::string>{"DOOR.SYS"});
}

TEST(FirstStage, ARetryPlacesTheDescriptionTheFirstTryPlaced) {
    // Traced through the tidying: the blank line at the top goes, the tab before the title becomes
    // eight spaces, the tab after it goes, and the two blank lines in the middle become one.
    const std::string taken = "\r\n\tStar Trader\t\r\n\r\n\r\nBy J. Smith\r\n";
    const std::string tidied = "        Star Trader\r\n\r\nBy J. Smith\r\n";
    Board board;
    board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
    board.system.set_archive(host_upload, ArchiveSearch{ArchiveState::readable, "", false, taken});
    std::optional<std::string> seen;
    see_file_id(board, seen);
    board.report_text = "1 2\n";
    ASSERT_EQ(board.first_stage(), not_listed_after_run);
    EXPECT_EQ(seen, tidied);
    EXPECT_TRUE(holds(board.log_line(), " file_id=taken-tidied ")) << board.log_line();
    const std::string kept = board.kept_set();
    // The set holds the bytes as taken, not as tidied, so the retry tidies them again and comes to
    // the same text and the same log word.
    EXPECT_EQ(board.system.file(kept + "/FILE_ID.DIZ"), taken);

    // The upload is another archive by now; the retry takes what was kept, as it was taken.
    board.system.set_archive(host_upload, ArchiveSearch{});
    // Emptied so that the check after the retry cannot be met by what the first run saw.
    seen.reset();
    board.report_text = "0 2\n";
    ASSERT_EQ(board.first_stage({"--retry", kept}), 0) << board.system.err;
    EXPECT_EQ(seen, tidied);
    EXPECT_TRUE(
        holds(board.log_line(), " file_id=taken-tidied area=2 exit=0 kept=- quillbox=\"\" listed"))
        << board.log_line();
}

TEST(FirstStage, AnArchiveSearchIsBoundedByHalfTheTimeLeftAndTheDecompressionLimit) {
    Board board;
    board.system.set_variable("QUILLBOX_TIME_LIMIT", "90");
    // The bound handed to the search is a point in time, so the test notes the time just before
    // the run and compares the distance. Half of 90 s is 45 s: the upper limit of 46 leaves room
    // for the moments before the stage reads the clock, and the lower one of 40 for a slow test
    // machine.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    const auto looking = board.system.archive_bounds.deadline - started;
    EXPECT_LE(looking, std::chrono::seconds(46));
    EXPECT_GT(looking, std::chrono::seconds(40));
    // The limit is counted in MiB and passed on in bytes: 256 shifted left by 20 is 268435456. The
    // setting of 3 below becomes 3145728 in the same way.
    EXPECT_EQ(board.system.archive_bounds.decompressed_limit, 256u << 20);
    // QuillBox gets what is left of the whole limit, which is all of it to the second here.
    EXPECT_EQ(board.system.time_limit, std::chrono::seconds(90));

    board.system.set_variable("QUILLBOX_DECOMPRESS_LIMIT", "3");
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    EXPECT_EQ(board.system.archive_bounds.decompressed_limit, 3u << 20);
}

// An extractor as the fake plays it: what it leaves in its directory, and its exit code.
struct ExtractorCase {
    const char* what;
    // Called with the scratch directory the stage made for the extractor; the number returned is
    // the extractor's exit code.
    std::function<int(FakeSystem&, const std::string& directory)> leaves;
    std::string word;
    std::string note;
    // The FILE_ID.DIZ QuillBox finds in the node; nothing when none is placed.
    std::optional<std::string> placed;
};

// For an archive of a kind the stages do not read, the kind's name completes the setting's name:
// ARJ leads to QUILLBOX_EXTRACT_ARJ. The command runs in a fresh directory, and what it leaves at
// the top of that directory is judged by the rules that hold for archive members: letter case is
// ignored, subdirectories are not looked into, and links and files over 65536 bytes are not taken.
TEST(FirstStage, AnExtractorForAKindNotReadGivesTheFileIdDizAtTheTopOfItsOwnDirectory) {
    const std::string arj_upload = "the upload " + host_upload;
    const ExtractorCase cases[] = {
        {"FILE_ID.DIZ",
         [](FakeSystem& fake, const std::string& directory) {
             fake.add_file(directory + "/GAME.EXE", "MZ");
             fake.add_file(directory + "/FILE_ID.DIZ", "Arj game\n");
             return 0;
         },
         "taken-crlf", "", "Arj game\r\n"},
        {"in another letter case",
         [](FakeSystem& fake, const std::string& directory) {
             fake.add_file(directory + "/file_id.Diz", "Arj game\r\n");
             return 0;
         },
         "taken", "", "Arj game\r\n"},
        {"only in a subdirectory",
         [](FakeSystem& fake, const std::string& directory) {
             fake.add_file(directory + "/DOCS/FILE_ID.DIZ", "Arj game\r\n");
             return 0;
         },
         "none", "the upload holds no FILE_ID.DIZ", std::nullopt},
        {"a link named FILE_ID.DIZ",
         [](FakeSystem& fake, const std::string& directory) {
             fake.add_link(directory + "/FILE_ID.DIZ", "/etc/passwd");
             return 0;
         },
         "not-regular", "FILE_ID.DIZ in the upload is not a regular file: not taken", std::nullopt},
        {"a FILE_ID.DIZ of 65 KiB",
         [](FakeSystem& fake, const std::string& directory) {
             fake.add_file(directory + "/FILE_ID.DIZ", std::string(65 * 1024, 'x'));
             return 0;
         },
         "too-large", "FILE_ID.DIZ in the upload is larger than 65536 bytes: not taken",
         std::nullopt},
        {"a failure after writing FILE_ID.DIZ",
         [](FakeSystem& fake, const std::string& directory) {
             // The file is there, but the exit code is not 0, so it may be only part of the real
             // one and is not used.
             fake.add_file(directory + "/FILE_ID.DIZ", "Half of it");
             return 3;
         },
         "extractor-failed",
         "the ARJ extractor failed: arj ended with exit code 3: no FILE_ID.DIZ taken from " +
             arj_upload,
         std::nullopt},
    };
    for (const ExtractorCase& test : cases) {
        SCOPED_TRACE(test.what);
        Board board;
        board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
        board.system.set_archive(host_upload,
                                 ArchiveSearch{ArchiveState::kind_not_read, "ARJ", false, {}});
        // The command is split into words with its quotes removed, and {} becomes the upload's
        // host path as one argument. The arguments checked below show the outcome: e, -y, the
        // path, FILE_ID.DIZ.
        board.system.set_variable("QUILLBOX_EXTRACT_ARJ", "arj e -y \"{}\" FILE_ID.DIZ");
        board.system.caught_output = "Extracting FILE_ID.DIZ\tOK\n";
        std::optional<std::string> placed;
        // The fake uses one hook for both programs of a run, so the hook tells them apart by the
        // program's name. The extractor's part ends there; only the second call is QuillBox, and
        // only then is the node worth looking at.
        board.system.on_run = [&, inner = board.system.on_run](const ProgramStart& start,
                                                               FakeSystem& fake) {
            if (start.program == "arj") {
                return test.leaves(fake, fake.caught_directory);
            }
            placed = fake.file(node + "/FILE_ID.DIZ");
            return inner(start, fake);
        };
        ASSERT_EQ(board.first_stage(), 0) << board.system.err;
        // One run for the extractor and one for QuillBox, in that order. QuillBox is run even
        // where the extractor gave nothing, because DESC.SDI still describes the upload.
        ASSERT_EQ(board.system.runs.size(), 2u);
        EXPECT_EQ(board.system.runs[0].arguments,
                  (std::vector<std::string>{"e", "-y", host_upload, "FILE_ID.DIZ"}));
        EXPECT_EQ(board.system.caught_directory, "/tmp/scratch1");
        // The scratch directory goes whatever the extractor left in it or returned.
        EXPECT_FALSE(board.system.exists("/tmp/scratch1"));
        EXPECT_EQ(placed, test.placed);
        // The extractor's output is shown line by line with its name before it, and the tab comes
        // out as a question mark, so control characters from a foreign program do not reach the
        // sysop's screen.
        EXPECT_TRUE(holds(board.system.err, "quilbx1:   arj: Extracting FILE_ID.DIZ?OK\n"))
            << board.system.err;
        if (!test.note.empty()) {
            EXPECT_TRUE(holds(board.system.err, "quilbx1: " + test.note + "\n"))
                << board.system.err;
        }
        EXPECT_TRUE(holds(board.log_line(), " file_id=" + test.word + " area=2 exit=0 kept=- "))
            << board.log_line();
    }
}

// Three ways to get nothing from an extractor, each with its own word: it cannot be started
// (extractor-failed), it runs past the time limit (gave-up), or none is named for the kind
// (kind-not-read). In all three DESC.SDI carries the upload to exit code 0.
TEST(FirstStage, AnExtractorThatCannotRunOrRunsOutOfTimeLeavesTheUploadToDescSdi) {
    Board board;
    board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
    board.system.set_archive(host_upload,
                             ArchiveSearch{ArchiveState::kind_not_read, "ZOO", false, {}});
    board.system.set_variable("QUILLBOX_EXTRACT_ZOO", "/opt/zoo xq {}");
    board.system.fail(Operation::run, "/opt/zoo", "cannot start /opt/zoo: No such file");
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    EXPECT_TRUE(holds(board.system.err,
                      "quilbx1: the ZOO extractor failed: cannot start /opt/zoo: No such file: no "
                      "FILE_ID.DIZ taken from the upload " +
                          host_upload + "\n"))
        << board.system.err;
    EXPECT_TRUE(holds(board.log_line(), " file_id=extractor-failed "));
    EXPECT_FALSE(board.system.exists("/tmp/scratch1"));

    board.system.heal(Operation::run, "/opt/zoo");
    // The first run used up the DESC.SDI, so the board has to write one again before the next.
    board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
    board.system.on_run = [inner = board.system.on_run](const ProgramStart& start,
                                                        FakeSystem& fake) {
        if (start.program == "/opt/zoo") {
            fake.add_file(fake.caught_directory + "/FILE_ID.DIZ", "Too late\r\n");
            // The flag says that the program now running is past its limit. It has to be taken
            // back for QuillBox's own run below, or that run would count as timed out as well and
            // the upload would not be listed.
            fake.runs_past_time_limit = true;
            return 0;
        }
        fake.runs_past_time_limit = false;
        return inner(start, fake);
    };
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    EXPECT_TRUE(holds(
        board.log_line(),
        " file_id=gave-up area=2 exit=0 kept=- quillbox=\"\" listed: the second stage took the "
        "upload; FILE_ID.DIZ not looked for to the end: /opt/zoo was stopped at "
        "the time limit\n"))
        << board.log_line();
    EXPECT_FALSE(board.system.exists("/tmp/scratch2"));

    // A kind with no extractor of its own is not read, whatever the others have.
    board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
    // The ZOO extractor is still set, but the archive is now of kind ARJ. A single further run,
    // QuillBox's own, shows that no extractor was tried.
    board.system.set_archive(host_upload,
                             ArchiveSearch{ArchiveState::kind_not_read, "ARJ", false, {}});
    const std::size_t runs = board.system.runs.size();
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    EXPECT_EQ(board.system.runs.size(), runs + 1);
    EXPECT_TRUE(holds(board.log_line(), " file_id=kind-not-read "));
}

TEST(FirstStage, AnUploadOnlyAnExtractorCouldDescribeIsKeptForARetryThatNamesOne) {
    Board board;
    board.system.set_archive(host_upload,
                             ArchiveSearch{ArchiveState::kind_not_read, "ARJ", false, {}});
    // With no DESC.SDI either, nothing describes the upload. It is kept and not refused because
    // naming an extractor can change the result; an archive that can be read and holds no
    // FILE_ID.DIZ is refused instead.
    ASSERT_EQ(board.first_stage(), stopped_before_run) << board.system.err;
    EXPECT_TRUE(board.system.runs.empty());
    const std::string kept = board.kept_set();
    ASSERT_NE(kept, "");
    EXPECT_TRUE(
        holds(board.log_line(), " file_id=kind-not-read area=- exit=3 kept=" + kept +
                                    " quillbox=- not listed, QuillBox not run: the stages could "
                                    "take no FILE_ID.DIZ from the upload (kind-not-read)"))
        << board.log_line();
    EXPECT_TRUE(holds(board.log_line(), "; to list it again: quilbx1.sh --retry " + kept + "\n"));

    // With an extractor named, the retry looks at the upload again and lists it.
    board.system.set_variable("QUILLBOX_EXTRACT_ARJ", "/opt/arj e {}");
    // Set up only now, since the first run starts no program at all. The retry has no FILE_ID.DIZ
    // in its set, so it goes back to the upload, finds the kind again and runs the extractor.
    board.system.on_run = [inner = board.system.on_run](const ProgramStart& start,
                                                        FakeSystem& fake) {
        if (start.program == "/opt/arj") {
            fake.add_file(fake.caught_directory + "/FILE_ID.DIZ", "Space game\r\n");
            return 0;
        }
        return inner(start, fake);
    };
    ASSERT_EQ(board.first_stage({"--retry", kept}), 0) << board.system.err;
    EXPECT_TRUE(holds(board.log_line(), " file_id=taken area=2 exit=0 kept=- quillbox=\"\" listed"))
        << board.log_line();
}

TEST(FirstStage, AFailedSecondStageKeepsWhatARetryNeedsAndTheRetryListsIt) {
    Board board;
    board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
    // A report that starts with 1 says that the second stage ran and failed. QuillBox itself still
    // ends with 0, so without the report the failure would not show in its exit code.
    board.report_text = "1 2\n";
    ASSERT_EQ(board.first_stage(), not_listed_after_run);
    const std::string kept = board.kept_set();
    ASSERT_NE(kept, "");
    EXPECT_EQ(board.system.file(kept + "/DESC.SDI"), "Described by the board\r\n");
    EXPECT_EQ(board.system.file(kept + "/FILE_ID.DIZ"), "Star Trader\r\n");
    EXPECT_EQ(board.system.file(kept + "/DOOR.SYS"), drop_file("JOHN SMITH", 10));
    EXPECT_TRUE(holds(board.log_line(),
                      " exit=4 kept=" + kept +
                          " quillbox=\"\" not listed: the second stage failed with exit code 1"));
    EXPECT_TRUE(holds(board.log_line(), "; to list it again: quilbx1.sh --retry " + kept + "\n"));
    EXPECT_EQ(board.system.entries(node), std::vector<std::string>{"DOOR.SYS"});

    // The board's DOOR.SYS now names another caller; the retry lists the upload as kept.
    board.system.add_file(node + "/DOOR.SYS", drop_file("MARY JONES"));
    // From here on the upload counts as no archive, so a retry that looked into it again would
    // find no FILE_ID.DIZ. The checks in the hook thus show that description and caller come from
    // the set.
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
                      "kept=- quillbox=\"\" listed"));
    EXPECT_FALSE(board.system.exists(kept));
    // The kept DOOR.SYS stood in the node only for the run. Afterwards the board's own is back
    // with its full 31 lines, since it belongs to another caller.
    EXPECT_EQ(board.system.file(node + "/DOOR.SYS"), drop_file("MARY JONES"));

    // Once listed, the set is gone, and the same retry stops before QuillBox. Giving the command
    // twice therefore does not list the upload twice.
    EXPECT_EQ(board.first_stage({"--retry", kept}), stopped_before_run);
    EXPECT_TRUE(holds(board.log_line(), "not listed, QuillBox not run: there is no kept set"));
}

// A DESC.SDI in the node when a retry starts is the next upload's: the retry neither lists its
// upload with it nor writes over it, and the kept set stays for a retry on an idle node.
TEST(FirstStage, ARetryRefusesADescSdiInTheNodeThatIsNotItsOwn) {
    Board board;
    board.system.add_file(node + "/DESC.SDI", "Kept upload's words\r\n");
    board.report_text = "1 2\n";
    ASSERT_EQ(board.first_stage(), not_listed_after_run);
    const std::string kept = board.kept_set();
    ASSERT_NE(kept, "");

    board.system.add_file(node + "/DESC.SDI", "Next upload's words\r\n");
    board.report_text = "0 2\n";
    // The failed first try is in the list of runs, so it is cleared; an empty list afterwards
    // means that the retry started nothing.
    board.system.runs.clear();
    EXPECT_EQ(board.first_stage({"--retry", kept}), stopped_before_run);
    EXPECT_TRUE(board.system.runs.empty());
    EXPECT_TRUE(holds(board.log_line(), "DESC.SDI is in the node: it belongs to another upload"))
        << board.log_line();
    EXPECT_EQ(board.system.file(node + "/DESC.SDI"), "Next upload's words\r\n");
    EXPECT_EQ(board.system.file(kept + "/DESC.SDI"), "Kept upload's words\r\n");
}

// A kept set whose record of the upload is gone or cut short is no set to retry: the retry
// stops before QuillBox, saying so in its log line, rather than run with a guessed upload.
TEST(FirstStage, ARetryOfADamagedKeptSetStopsClearlyWithItsLogLine) {
    // The record holds the upload's path, the node and the FILE_ID.DIZ word on its first three
    // lines. Two of them are one too few to retry from, and an empty or missing file gives none.
    const struct {
        const char* what;
        std::optional<std::string> record;
    } damages[] = {
        {"no record", std::nullopt},
        {"a record cut short", "C:\\FILES\\UPLOADS\\NEWGAME.ZIP\n1\n"},
        {"an empty record", ""},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        Board board;
        board.report_text = "1 2\n";
        ASSERT_EQ(board.first_stage(), not_listed_after_run);
        const std::string kept = board.kept_set();
        ASSERT_NE(kept, "");
        // Only the record is damaged; the rest of the set stays as it was. A directory that exists
        // and holds a DOOR.SYS is therefore not enough, and the log line says kept=- because
        // nothing there can be retried.
        board.system.remove(kept + "/UPLOAD");
        if (damage.record) {
            board.system.add_file(kept + "/UPLOAD", *damage.record);
        }
        board.system.runs.clear();
        EXPECT_EQ(board.first_stage({"--retry", kept}), stopped_before_run);
        EXPECT_TRUE(board.system.runs.empty());
        EXPECT_TRUE(holds(board.log_line(),
                          " exit=3 kept=- quillbox=- not listed, QuillBox not run: "
                          "there is no kept set " +
                              kept))
            << board.log_line();
        EXPECT_EQ(board.system.entries(node), std::vector<std::string>{"DOOR.SYS"});
    }
}

TEST(FirstStage, QuillBoxReadsTheBoardsDescSdiByDosLinesWhateverEndedThem) {
    // QuillBox parts its input at CR LF, so a bare LF would run two lines together. An LF that
    // already has its CR is left alone, and a last line without an end gets none: "Three" stays as
    // it is.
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
            // Read in the hook because the node is cleared by the time the stage returns.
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
    // Making the removal of one file in the set fail shows the order of the last steps. The log
    // line is already written when the removal fails, so the upload still counts as listed with
    // exit code 0, and the trouble becomes a note on standard error.
    board.system.fail(Operation::remove, kept_desc_sdi, "Device or resource busy");
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    EXPECT_TRUE(
        holds(board.log_line(), " kept=- quillbox=\"\" listed: the second stage took the upload\n"))
        << board.log_line();
    // Both texts are looked up in the same standard error, and the lower position was written
    // first. Were the set removed before the line was logged, a run killed in between would leave
    // neither a set nor a word about the upload.
    const std::size_t logged = board.system.err.find(" exit=0 kept=- quillbox=\"\" listed");
    const std::size_t noted =
        board.system.err.find("cannot remove the kept set of a listed upload");
    ASSERT_NE(logged, std::string::npos);
    ASSERT_NE(noted, std::string::npos);
    EXPECT_LT(logged, noted);

    // What stayed lists nothing twice.
    const std::string kept = board.kept_set();
    ASSERT_NE(kept, "");
    // The set that could not be removed still has a name a sysop might retry. The retry stops
    // before QuillBox, and the count of runs stays at the single one that listed the upload.
    EXPECT_EQ(board.first_stage({"--retry", kept}), stopped_before_run);
    EXPECT_EQ(board.system.runs.size(), 1u);
}

// The interpreter found by its own name is the project's, which is no shell; one COMSPEC names
// is the sysop's, and only that one is looked at as a shell could be.
TEST(FirstStage, GivesQuillBoxTheOwnInterpreterWhenCOMSPECIsNotSet) {
    Board board;
    board.system.unset_variable("COMSPEC");
    board.system.add_file("/quillbox/command-interpreter", "");
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    ASSERT_EQ(board.system.runs.size(), 1u);
    const std::vector<std::pair<std::string, std::string>>& variables =
        board.system.runs[0].variables;
    EXPECT_NE(
        std::find(variables.begin(), variables.end(),
                  std::pair<std::string, std::string>{"COMSPEC", "/quillbox/command-interpreter"}),
        variables.end());
    EXPECT_EQ(board.system.interpreter_choices,
              (std::map<std::string, InterpreterChoice>{
                  {"/quillbox/command-interpreter", InterpreterChoice::own}}));

    // The map gathers choices from both runs, so it is emptied to show that the second looked at
    // the interpreter COMSPEC names and not at the project's own as well.
    board.system.interpreter_choices.clear();
    board.system.set_variable("COMSPEC", "/board/command-interpreter");
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    EXPECT_EQ(board.system.interpreter_choices,
              (std::map<std::string, InterpreterChoice>{
                  {"/board/command-interpreter", InterpreterChoice::sysop}}));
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
    // The interpreter is looked for before the upload is opened, hence not-looked-for. The word
    // matters for the retry: it says that the missing FILE_ID.DIZ was not searched for, so the
    // archive has yet to be read.
    EXPECT_TRUE(holds(board.log_line(), "file_id=not-looked-for area=- exit=3 kept=" + kept +
                                            " quillbox=- not listed, QuillBox not run: COMSPEC "
                                            "is not set"));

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
    // The set is filled under a name ending in .NEW and gets its real name as the last step. With
    // that rename failing, everything a retry needs is in place, yet the set does not count and
    // the log line says kept=-.
    board.system.fail(Operation::rename, half_made, "Input/output error");
    ASSERT_EQ(board.first_stage(), stopped_before_run);
    EXPECT_TRUE(
        holds(board.log_line(),
              " kept=- quillbox=- not listed, QuillBox not run: cannot take the board's DESC.SDI "
              "into this upload's kept set"))
        << board.log_line();
    // NODE1.LFT stays beside the half-made set. It records the DESC.SDI the stage took on, so that
    // a later run on the node can tell this file from one written for its own upload.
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
    // The listing is made while QuillBox runs, because a listed upload's set is removed again
    // afterwards. It shows that the earlier half-made set has gone, that the new one already has
    // its final name, and that node 2's unfinished set is still there.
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
    // It derives from no exception class, so handlers for SystemFailure or std::exception let it
    // through, and the test gets control back at the point of the kill.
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
        // One function serves both hooks. As the hook for making directories it strikes at the
        // set's .NEW directory; as the hook for writing, at the copy of DESC.SDI inside it.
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
        // Both hooks are cleared, or the following run would be killed at the same step.
        board.system.before_writing = nullptr;
        board.system.before_making_directory = nullptr;
        // This pins down when the file is recorded: after the set's directory is made and before
        // DESC.SDI is copied into it. A kill at the first step leaves no record, a kill at the
        // second does.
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
            // The next caller's upload has another name, and that is how the stage tells that the
            // recorded DESC.SDI does not belong to it. The same upload run again gets the file
            // back in the cases above.
            board.system.add_file(node + "/DOOR.SYS", drop_file("MARY JONES"));
            board.system.add_file("/drive/FILES/UPLOADS/NEXTGAME.ZIP", "PK");
            // Its own description is its FILE_ID.DIZ alone: the killed run's DESC.SDI is none
            // of it.
            board.system.set_archive(
                "/drive/FILES/UPLOADS/NEXTGAME.ZIP",
                ArchiveSearch{ArchiveState::readable, "", false, "Next game\r\n"});
            ASSERT_EQ(board.first_stage({"C:\\FILES\\UPLOADS\\NEXTGAME.ZIP"}), 0)
                << board.system.err;
            EXPECT_EQ(seen, std::nullopt);
        }
        EXPECT_EQ(board.system.entries(node), std::vector<std::string>{"DOOR.SYS"});
        // Only the lock file is left: the half-made set of the killed run and the record have gone
        // with the next run.
        EXPECT_EQ(board.system.entries(kept_root), std::vector<std::string>{"NODE1.LCK"});
    }
}

// The work files go into the node aside, are recorded, and then take their names. Killed at any
// of those steps, the run leaves nothing of its upload for the next: the next upload, of
// another caller and with no DESC.SDI of its own, is described by its own FILE_ID.DIZ alone.
TEST(FirstStage, WorkFilesBeingPlacedWhenTheRunIsKilledAreNeverTheNextUploads) {
    struct Killed {};
    const std::string words = "The killed caller's words\r\n";
    // For a write, at is the path being written; for a rename, it is the name the file is about to
    // take. The names with .QBPLACE- are the ones the files have while they lie aside, under which
    // QuillBox would not find them.
    const struct {
        const char* what;
        std::string at;
        // The record is written first as the board's DESC.SDI is taken.
        int nth;
        bool renaming;
    } cases[] = {
        {"killed writing the last one aside", node + "/.QBPLACE-FILE_ID.DIZ", 1, false},
        {"killed recording them", kept_root + "/NODE1.LFT", 2, false},
        {"killed before the first takes its name", node + "/FILEAREA.DAT", 1, true},
        {"killed before the last takes its name", node + "/FILE_ID.DIZ", 1, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        Board board;
        board.system.add_file(node + "/DESC.SDI", words);
        int seen = 0;
        const auto kill = [&each, &seen](const std::string& path) {
            // Only calls with the wanted path are counted. NODE1.LFT is written once when the
            // board's DESC.SDI is taken and again when the work files are recorded, so nth is 2 to
            // strike at the second.
            if (path == each.at && ++seen == each.nth) {
                throw Killed{};
            }
        };
        if (each.renaming) {
            board.system.before_renaming = kill;
        } else {
            board.system.before_writing = kill;
        }
        EXPECT_THROW(board.first_stage(), Killed);
        board.system.before_writing = nullptr;
        board.system.before_renaming = nullptr;

        std::optional<std::string> desc_sdi;
        std::optional<std::string> file_id;
        board.system.on_run = [&, inner = board.system.on_run](const ProgramStart& start,
                                                               FakeSystem& fake) {
            desc_sdi = fake.file(node + "/DESC.SDI");
            file_id = fake.file(node + "/FILE_ID.DIZ");
            board.seen_in_node = fake.entries(node);
            return inner(start, fake);
        };
        board.system.add_file(node + "/DOOR.SYS", drop_file("MARY JONES"));
        board.system.add_file("/drive/FILES/UPLOADS/NEXTGAME.ZIP", "PK");
        board.system.set_archive("/drive/FILES/UPLOADS/NEXTGAME.ZIP",
                                 ArchiveSearch{ArchiveState::readable, "", false, "Next game\r\n"});
        ASSERT_EQ(board.first_stage({"C:\\FILES\\UPLOADS\\NEXTGAME.ZIP"}), 0) << board.system.err;
        EXPECT_EQ(desc_sdi, std::nullopt);
        EXPECT_EQ(file_id, "Next game\r\n");
        // The listing also rules out files under their .QBPLACE- names: what the killed run had
        // written aside was cleared before this run placed its own.
        EXPECT_EQ(board.seen_in_node,
                  (std::vector<std::string>{"DOOR.SYS", "FILEAREA.DAT", "FILE_ID.DIZ"}));
        EXPECT_EQ(board.system.entries(node), std::vector<std::string>{"DOOR.SYS"});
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

    // Another caller's DOOR.SYS is put into the node on purpose. A retry that fell back on it
    // would have everything it needs to run, and would list the upload under the wrong name.
    board.system.add_file(node + "/DOOR.SYS", drop_file("MARY JONES"));
    EXPECT_EQ(board.first_stage({"--retry", kept}), stopped_before_run);
    EXPECT_TRUE(board.system.runs.empty());
    EXPECT_TRUE(holds(board.log_line(), "the kept set " + kept + " holds no DOOR.SYS"))
        << board.log_line();
}

// Each case breaks one condition, two in the case without a node id and without a log, and names
// the reason, what the node holds afterwards and which kind of stop it is. Kept stops have causes
// outside the upload, such as a setting, a lock or a disk, that a sysop can put right; refused
// ones lie in the upload, its caller or its directory, and would end the same way again.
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
        // Whether a set is made. False goes with the stops at which the stage has no node or no
        // place for a set yet, and kept=- is then expected in the log line.
        bool kept;
        // Kept: exit code 3, and the retry line when there is a set. Refused: exit code 5, the
        // set apart from those to retry and no retry line.
        Outcome outcome;
    };
    // It captures nothing, so it converts to the plain function pointer that set_up is.
    const auto none = [](Board&) {};
    const std::vector<std::string> untouched = {"DESC.SDI", "DOOR.SYS"};
    const Case cases[] = {
        {"no node id",
         [](Board& board) { board.system.unset_variable("WCNODEID"); },
         {upload},
         "WCNODEID is not set",
         untouched,
         false,
         Outcome::kept},
        {"no node id, and a log that cannot be written",
         [](Board& board) {
             board.system.unset_variable("WCNODEID");
             board.system.fail(Operation::lock, "/board/quillbox.log", "Permission denied");
         },
         {upload},
         "cannot append to QUILLBOX_LOG=/board/quillbox.log",
         untouched,
         false,
         Outcome::kept},
        {"no node work directory",
         [](Board& board) { board.system.set_variable("WCNODEID", "7"); },
         {upload},
         "no node work directory \\WC30\\WCWORK\\NODE7",
         untouched,
         false,
         Outcome::kept},
        {"no kept sets' directory",
         [](Board& board) { board.system.set_variable("QUILLBOX_KEPT", "/board/FILEAREA.DAT"); },
         {upload},
         "the kept sets' directory /board/FILEAREA.DAT is not a directory",
         untouched,
         false,
         Outcome::kept},
        {"another first stage on the node",
         [](Board& board) {
             board.system.set_variable("QUILLBOX_NODE_WAIT", "0");
             // The node cannot be held, so its files have to stay for the run that holds it. The
             // upload still gets a set, filled by copying, which is why untouched and kept go
             // together here.
             board.system.hold_lock(kept_root + "/NODE1.LCK");
         },
         {upload},
         "another first stage has been running on node 1",
         untouched,
         true,
         Outcome::kept},
        {"a log that cannot be written",
         [](Board& board) {
             board.system.fail(Operation::lock, "/board/quillbox.log", "Permission denied");
         },
         {upload},
         "cannot append to QUILLBOX_LOG=/board/quillbox.log",
         door_sys_alone,
         true,
         Outcome::kept},
        {"no arguments",
         none,
         {},
         "expected DOS-PATH [HOST-PATH-OF-UPLOAD], got 0 arguments",
         door_sys_alone,
         true,
         Outcome::refused},
        {"three arguments",
         none,
         {upload, host_upload, "extra"},
         "expected DOS-PATH [HOST-PATH-OF-UPLOAD], got 3 arguments",
         door_sys_alone,
         true,
         Outcome::refused},
        {"an upload name that is not 8.3",
         none,
         {"C:\\FILES\\UPLOADS\\LONGNAME1.ZIP"},
         "the upload's file name LONGNAME1.ZIP is not a DOS 8.3 name",
         door_sys_alone,
         true,
         Outcome::refused},
        {"a DOS path without a directory",
         none,
         {"C:UP.ZIP"},
         "the upload path C:UP.ZIP has no directory",
         door_sys_alone,
         true,
         Outcome::refused},
        {"a node wait that is no number",
         [](Board& board) { board.system.set_variable("QUILLBOX_NODE_WAIT", "soon"); },
         {upload},
         "QUILLBOX_NODE_WAIT=soon is not a number of seconds",
         door_sys_alone,
         true,
         Outcome::kept},
        {"a FILE_ID.DIZ left that cannot go",
         [](Board& board) { board.system.add_directory(node + "/FILE_ID.DIZ"); },
         {upload},
         "cannot delete the FILE_ID.DIZ left in " + node,
         {"DOOR.SYS", "FILE_ID.DIZ"},
         true,
         Outcome::kept},
        {"no DOOR.SYS",
         [](Board& board) { board.system.remove(node + "/DOOR.SYS"); },
         {upload},
         "no DOOR.SYS in " + node,
         {},
         true,
         Outcome::kept},
        {"a caller name QuillBox refuses",
         [](Board& board) { board.system.add_file(node + "/DOOR.SYS", drop_file("JOHN|SMITH")); },
         {upload},
         "the caller name on line 10 of " + node + "/DOOR.SYS holds |",
         door_sys_alone,
         true,
         Outcome::refused},
        {"no COMSPEC",
         [](Board& board) { board.system.unset_variable("COMSPEC"); },
         {upload},
         "COMSPEC is not set",
         door_sys_alone,
         true,
         Outcome::kept},
        {"no QuillBox",
         [](Board& board) { board.system.set_variable("QUILLBOX", "/nonexistent/quillbox"); },
         {upload},
         "QUILLBOX=/nonexistent/quillbox is not an executable program",
         door_sys_alone,
         true,
         Outcome::kept},
        {"no upload",
         none,
         {"C:\\FILES\\UPLOADS\\MISSING.ZIP"},
         "the upload C:\\FILES\\UPLOADS\\MISSING.ZIP is not there",
         door_sys_alone,
         true,
         Outcome::kept},
        {"no master file-area list",
         [](Board& board) { board.system.set_variable("QUILLBOX_FILEAREA", "/nonexistent"); },
         {upload},
         "QUILLBOX_FILEAREA=/nonexistent is not a readable file",
         door_sys_alone,
         true,
         Outcome::kept},
        {"no area for the upload's directory",
         [](Board& board) {
             board.system.add_file("/board/FILEAREA.DAT",
                                   board::file_area_record("C:\\FILES\\GAMES\\"));
         },
         {upload},
         "no area of FILEAREA.DAT has the upload's directory C:\\FILES\\UPLOADS\\: QuillBox would "
         "end with 'No area for path C:\\FILES\\UPLOADS\\ found'",
         door_sys_alone,
         true,
         Outcome::refused},
        {"a directory longer than an area's can be",
         [](Board& board) {
             // The drive, the 70 letters and the closing backslash make 3 + 70 + 1 = 74
             // characters, over the 67 an area's directory holds. No area could match, so the
             // upload is refused although its file exists.
             board.system.add_file("/drive/" + long_directory + "/NEWGAME.ZIP", "PK");
         },
         {"C:\\" + long_directory + "\\NEWGAME.ZIP"},
         "the upload's directory C:\\" + long_directory +
             "\\ is 74 characters, more than an area's directory holds (67): QuillBox would end "
             "with 'No area for path C:\\" +
             long_directory + "\\ found'",
         door_sys_alone,
         true,
         Outcome::refused},
        {"a FILE_ID.DIZ that cannot be read from the upload",
         [](Board& board) {
             board.system.fail(Operation::read, host_upload, "Input/output error");
         },
         {upload},
         "cannot take FILE_ID.DIZ from the upload into its kept set: ",
         door_sys_alone,
         true,
         Outcome::kept},
        {"a caller name too long for the second stage's command",
         [](Board& board) {
             // The command is "QUILBX2 2 /E " and the name: 13 characters and 120 more are 133,
             // past the 124 in the message.
             board.system.add_file(node + "/DOOR.SYS", drop_file(std::string(120, 'J')));
         },
         {upload},
         "the second stage's command for the caller name on line 10 of DOOR.SYS (120 "
         "characters) would be 133 characters, more than the 124 DOS holds: QuillBox would run "
         "no second stage and end with 'ERROR: Unable to open QUILBX2.BAT'",
         door_sys_alone,
         true,
         Outcome::refused},
        {"work files that cannot be put in place",
         [](Board& board) {
             // Work files are first written aside under a .QBPLACE- name, so the failure is set on
             // that name. The node is then expected to hold DOOR.SYS alone, which shows that
             // nothing written aside stays behind either.
             board.system.fail(Operation::write, node + "/.QBPLACE-FILEAREA.DAT",
                               "No space left on device");
         },
         {upload},
         "cannot put the work files into " + node,
         door_sys_alone,
         true,
         Outcome::kept},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        Board board;
        // Added before set_up, so a case can still replace or remove files in the node. With it in
        // place in every case, the test can follow where the caller's words end up.
        board.system.add_file(node + "/DESC.SDI", words);
        each.set_up(board);
        const bool refused = each.outcome == Outcome::refused;
        const int exit_code = refused ? upload_refused : stopped_before_run;
        EXPECT_EQ(board.first_stage(each.arguments), exit_code);
        EXPECT_TRUE(board.system.runs.empty());
        EXPECT_TRUE(holds(board.system.err, each.reason)) << board.system.err;
        // The log line, which standard error has whether QUILLBOX_LOG can be written or not.
        EXPECT_TRUE(holds(board.system.err,
                          " exit=" + std::to_string(exit_code) + " kept=" +
                              (each.kept ? (refused ? refused_root : kept_root) + "/NODE1-" : "-")))
            << board.system.err;
        EXPECT_TRUE(holds(board.system.err, refused
                                                ? " quillbox=- refused, QuillBox not run: "
                                                : " quillbox=- not listed, QuillBox not run: "));
        EXPECT_EQ(holds(board.system.err, "; to list it again: quilbx1.sh --retry "),
                  each.kept && !refused);
        EXPECT_EQ(holds(board.system.err, "no retry can list it"), each.kept && refused);
        EXPECT_EQ(board.system.entries(node), each.node_after);
        // The sentence is expected exactly when the node still holds both files, so the stage may
        // not claim it once it has taken anything out.
        EXPECT_EQ(holds(board.system.err, "nothing in the node work directory was touched"),
                  each.node_after == untouched);
        const std::string kept = refused ? board.refused_set() : board.kept_set();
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
        // Nothing a retry would take is left beside the sets to retry.
        if (refused) {
            EXPECT_EQ(board.kept_set(), "");
        }
    }

    // Held, but the DESC.SDI cannot be read: it stays where it is, and the run says why.
    Board board;
    board.system.add_file(node + "/DESC.SDI", words);
    // The stage holds the node but cannot copy the words, so no set is made and the file is not
    // deleted: it is the only copy there is.
    board.system.fail(Operation::read, node + "/DESC.SDI", "Input/output error");
    EXPECT_EQ(board.first_stage(), stopped_before_run);
    EXPECT_TRUE(holds(board.log_line(),
                      "kept=- quillbox=- not listed, QuillBox not run: cannot take the board's "
                      "DESC.SDI into "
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
        EXPECT_EQ(board.first_stage(arguments), upload_refused);
        // Checked as the very end of the line, so no retry command can follow the words that rule
        // one out.
        EXPECT_TRUE(board.log_line().ends_with(
            "; no retry can list it, so its set is kept apart from those to retry\n"))
            << board.log_line();
        EXPECT_TRUE(
            holds(board.log_line(), " exit=5 kept=" + board.refused_set() + " quillbox=- refused"));
        EXPECT_FALSE(holds(board.log_line(), "to list it again"));
        EXPECT_TRUE(holds(board.system.err, "no retry can change this"));
    }

    // A stop that something outside the upload caused still offers the retry.
    Board board;
    board.system.add_file(node + "/DESC.SDI", "The caller's words\r\n");
    // The same DESC.SDI and the same upload as above, but here a setting is wrong. The difference
    // in cause turns the exit code from 5 to 3 and brings the retry command back.
    board.system.set_variable("QUILLBOX_NODE_WAIT", "soon");
    EXPECT_EQ(board.first_stage(), stopped_before_run);
    EXPECT_TRUE(holds(board.log_line(),
                      "; to list it again: quilbx1.sh --retry " + board.kept_set() + "\n"))
        << board.log_line();
}

TEST(FirstStage, ARefusedUploadsSetIsKeptApartAndARetryOfItSaysWhyAndRunsNothing) {
    Board board;
    board.system.add_file(node + "/DESC.SDI", "The caller's words\r\n");
    // With 120 characters the name takes the second stage's command past what DOS holds. Nothing
    // the sysop sets changes that, which makes the upload refused and not kept.
    board.system.add_file(node + "/DOOR.SYS", drop_file(std::string(120, 'J')));
    ASSERT_EQ(board.first_stage(), upload_refused);
    const std::string refused = board.refused_set();
    ASSERT_NE(refused, "");
    EXPECT_EQ(board.kept_set(), "");
    // What a sysop who lists it by hand needs is all there.
    EXPECT_EQ(board.system.file(refused + "/DESC.SDI"), "The caller's words\r\n");
    EXPECT_EQ(board.system.file(refused + "/FILE_ID.DIZ"), "Star Trader\r\n");
    EXPECT_EQ(board.system.file(refused + "/DOOR.SYS"), drop_file(std::string(120, 'J'), 10));

    // Whatever the node holds now, the retry lists nothing and says why.
    board.system.add_file(node + "/DOOR.SYS", drop_file("JOHN SMITH"));
    // Both spellings of the option are accepted here, although this board has the POSIX
    // conventions.
    for (const char* retry : {"--retry", "/retry"}) {
        EXPECT_EQ(board.first_stage({retry, refused}), upload_refused);
        EXPECT_TRUE(board.system.runs.empty());
        EXPECT_TRUE(holds(board.log_line(),
                          " exit=5 kept=" + refused +
                              " quillbox=- refused, QuillBox not run: the upload of the kept set " +
                              refused +
                              " was refused, and no retry can list it: the second stage's "
                              "command for the caller name on line 10 of DOOR.SYS (120 "
                              "characters) would be 133 characters"))
            << board.log_line();
        EXPECT_FALSE(holds(board.log_line(), "to list it again"));
        // The set stays where it is with all it holds, and is neither moved back among those to
        // retry nor put apart a second time.
        EXPECT_EQ(board.refused_set(), refused);
        EXPECT_EQ(board.kept_set(), "");
    }

    // The next upload on the node is listed with its own description alone.
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    EXPECT_EQ(board.seen_in_node,
              (std::vector<std::string>{"DOOR.SYS", "FILEAREA.DAT", "FILE_ID.DIZ"}));
}

TEST(FirstStage, AKeptSetWhoseRetryIsRefusedGoesApartToo) {
    Board board;
    board.system.add_file(node + "/DESC.SDI", "The caller's words\r\n");
    // A missing setting gives a kept set first. Whether an upload is kept or refused is judged
    // anew by each retry, so the same set can be refused later for another reason.
    board.system.unset_variable("COMSPEC");
    ASSERT_EQ(board.first_stage(), stopped_before_run);
    const std::string kept = board.kept_set();
    ASSERT_NE(kept, "");

    // Meanwhile the board's areas changed, and none holds the upload's directory.
    board.system.set_variable("COMSPEC", "/board/command-interpreter");
    board.system.add_file("/board/FILEAREA.DAT", board::file_area_record("C:\\FILES\\GAMES\\"));
    EXPECT_EQ(board.first_stage({"--retry", kept}), upload_refused);
    EXPECT_TRUE(board.system.runs.empty());
    // The set is moved, not copied: it is gone from its old place, so the old retry command no
    // longer leads to it, and the log line gives the new path.
    EXPECT_FALSE(board.system.exists(kept));
    EXPECT_EQ(board.kept_set(), "");
    const std::string refused = board.refused_set();
    ASSERT_NE(refused, "");
    EXPECT_EQ(board.system.file(refused + "/DESC.SDI"), "The caller's words\r\n");
    EXPECT_TRUE(holds(board.log_line(), " exit=5 kept=" + refused + " quillbox=- refused"))
        << board.log_line();
}

TEST(FirstStage, ACallerNameIsRefusedJustWhereTheCommandWouldPassItsLimit) {
    // "QUILBX2 2 /E " and the caller name: a description of three lines has the longer flag,
    // one of a single line the shorter.
    const struct {
        const char* desc_sdi;
        // With the board's line and FILE_ID.DIZ both used, the flag is /E and 13 characters stand
        // before the name: 13 + 111 is 124, the limit, and one more is refused. A DESC.SDI that
        // repeats FILE_ID.DIZ's only line leaves a single line and the flag X, so 12 stand before
        // it and 112 still fit.
        std::size_t longest_caller;
    } descriptions[] = {{"The caller's words\r\n", 111}, {"Star Trader\r\n", 112}};
    for (const auto& description : descriptions) {
        for (const std::size_t length :
             {description.longest_caller, description.longest_caller + 1}) {
            SCOPED_TRACE(length);
            Board board;
            board.system.add_file(node + "/DESC.SDI", description.desc_sdi);
            board.system.add_file(node + "/DOOR.SYS", drop_file(std::string(length, 'J')));
            EXPECT_EQ(board.first_stage(), length > description.longest_caller ? upload_refused : 0)
                << board.system.err;
        }
    }
}

TEST(FirstStage, AnUploadQuillBoxWouldMakeNoDescriptionOfIsRefusedInItsWords) {
    Board board;
    // The archive can be read and simply has no such member, so a retry would find the same. That
    // is why this is refused, where an archive of a kind the stages cannot read is kept.
    board.system.set_archive(host_upload, ArchiveSearch{ArchiveState::readable, "", false, {}});
    ASSERT_EQ(board.first_stage(), upload_refused);
    EXPECT_TRUE(board.system.runs.empty());
    EXPECT_TRUE(
        holds(board.log_line(),
              "file_id=none area=- exit=5 kept=" + board.refused_set() +
                  " quillbox=- refused, QuillBox not run: the upload holds no FILE_ID.DIZ to take "
                  "and the board wrote no DESC.SDI: QuillBox would end with 'Unable to "
                  "open \\WC30\\WCWORK\\NODE1\\FILE_ID.DIZ or DESC.SDI'"))
        << board.log_line();
    EXPECT_EQ(board.system.entries(node), std::vector<std::string>{"DOOR.SYS"});

    // A DESC.SDI of no line at all is a description all the same, as QuillBox has it.
    board.system.add_file(node + "/DESC.SDI", "");
    EXPECT_EQ(board.first_stage(), 0) << board.system.err;
}

TEST(FirstStage, TheAreaIsLookedForInTheListQuillBoxWillRead) {
    // Without a master list, the node's own is the one.
    Board board;
    board.system.unset_variable("QUILLBOX_FILEAREA");
    // A list that can be read and has no area for the directory is a definite answer, so the
    // upload is refused. Once the list has the area, the same upload goes through below.
    board.system.add_file(node + "/FILEAREA.DAT", board::file_area_record("C:\\FILES\\GAMES\\"));
    EXPECT_EQ(board.first_stage(), upload_refused);
    EXPECT_TRUE(holds(board.log_line(), "'No area for path C:\\FILES\\UPLOADS\\ found'"))
        << board.log_line();
    EXPECT_TRUE(board.system.runs.empty());
    board.system.add_file(node + "/FILEAREA.DAT", file_area_list());
    // One that cannot be read is no answer: the upload is kept.
    board.system.fail(Operation::read, node + "/FILEAREA.DAT", "Input/output error");
    EXPECT_EQ(board.first_stage(), stopped_before_run);
    EXPECT_TRUE(
        holds(board.log_line(),
              " exit=3 kept=" + board.kept_set() +
                  " quillbox=- not listed, QuillBox not run: cannot read the node's FILEAREA.DAT: "
                  "Input/output error; to list it again: quilbx1.sh --retry "))
        << board.log_line();
    board.system.heal(Operation::read, node + "/FILEAREA.DAT");
    EXPECT_EQ(board.first_stage(), 0) << board.system.err;

    // The upload path as QuillBox takes it, in upper case.
    Board lower_case;
    lower_case.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
    // The DOS path is turned into upper case before it is compared with the areas, all written in
    // capitals, and the file NEWGAME.ZIP is still found on the host.
    EXPECT_EQ(lower_case.first_stage({"c:\\files\\uploads\\newgame.zip"}), 0)
        << lower_case.system.err;
}

// Without QUILLBOX_KEPT the kept sets lie beside the node work directories, in QBKEPT as the
// board's drive spells it, made when there is none.
TEST(FirstStage, TheKeptSetsDirectoryIsFoundBesideTheNodeWorkDirectories) {
    const std::string work = "/drive/WC30/WCWORK";
    const struct {
        const char* what;
        // A std::function, not a plain pointer, because two of the cases capture work.
        std::function<void(FakeSystem&)> set_up;
        std::string kept;
        int exit_code;
    } cases[] = {
        {"none yet", [](FakeSystem&) {}, work + "/QBKEPT", 0},
        {"spelled otherwise", [&](FakeSystem& fake) { fake.add_directory(work + "/QbKept"); },
         work + "/QbKept", 0},
        {"a file of that name", [&](FakeSystem& fake) { fake.add_file(work + "/QBKEPT", ""); }, "",
         stopped_before_run},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        Board board;
        board.system.unset_variable("QUILLBOX_KEPT");
        each.set_up(board.system);
        EXPECT_EQ(board.first_stage(), each.exit_code) << board.system.err;
        if (each.kept.empty()) {
            EXPECT_TRUE(holds(board.system.err,
                              "the kept sets' directory " + work + "/QBKEPT is not a directory"))
                << board.system.err;
        } else {
            // Only the lock is left, which shows two things: the stage used the directory as it
            // was spelled, and it removed the listed upload's set from it.
            EXPECT_EQ(board.system.entries(each.kept), std::vector<std::string>{"NODE1.LCK"});
        }
    }
}

// Each case makes one call to the system fail and expects the log line to hold both the step's own
// words and the system's text, so that the cause can be read from the log. The exit code is 3
// throughout, since a failing call says nothing against the upload.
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
        // These cases need a kept set first, so a run without COMSPEC makes one. The plus sign is
        // then replaced by the set's path: "+/DOOR.SYS" becomes the DOOR.SYS in it and "+" alone
        // the set's directory. The failure is injected only afterwards, so that it strikes the
        // retry and not the making of the set.
        if (path.starts_with('+')) {
            board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
            board.system.unset_variable("COMSPEC");
            ASSERT_EQ(board.first_stage(), stopped_before_run);
            board.system.set_variable("COMSPEC", "/board/command-interpreter");
            const std::string kept = board.kept_set();
            // Checked first, because a retry of a set without DOOR.SYS stops for that reason and
            // would not get to the call meant to fail.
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
    // The upload is already listed when the file turns out to be stuck, so the exit code stays 0.
    // What the run can still do is name the file in the log line and record it in NODE1.LFT for
    // the next one.
    board.system.fail(Operation::remove, desc_sdi, "cannot delete: Device or resource busy");
    ASSERT_EQ(board.first_stage(), 0);
    EXPECT_TRUE(holds(board.log_line(),
                      "exit=0 kept=- quillbox=\"\" listed: the second stage took the upload; "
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
    // The record goes once the file it names has gone.
    EXPECT_FALSE(board.system.exists(kept_root + "/NODE1.LFT"));

    // A file of that name written since is the board's own for the upload, and is taken.
    board.system.fail(Operation::remove, desc_sdi, "cannot delete: Device or resource busy");
    board.system.add_file(desc_sdi, "Held elsewhere\r\n");
    ASSERT_EQ(board.first_stage(), 0);
    board.system.heal(Operation::remove, desc_sdi);
    // Written anew after the record was made, so the file no longer matches what was recorded. The
    // name alone would not tell the two apart; the stage takes this one as the new upload's
    // description.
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
        Outcome outcome;
    } cases[] = {
        {"another file as the host path",
         [](Board& board) { board.system.add_file("/drive/FILES/UPLOADS/OTHER.ZIP", "PK"); },
         {"C:\\FILES\\UPLOADS\\NEWGAME.ZIP", "/drive/FILES/UPLOADS/OTHER.ZIP"},
         "the upload's host path /drive/FILES/UPLOADS/OTHER.ZIP is not the file "
         "C:\\FILES\\UPLOADS\\NEWGAME.ZIP names, /drive/FILES/UPLOADS/NEWGAME.ZIP",
         Outcome::kept},
        {"an upload that is not there",
         [](Board&) {},
         {"C:\\FILES\\UPLOADS\\MISSING.ZIP"},
         "the upload C:\\FILES\\UPLOADS\\MISSING.ZIP is not there: no file MISSING.ZIP in "
         "/drive/FILES/UPLOADS",
         Outcome::kept},
        {"a caller name QuillBox would refuse",
         [](Board& board) { board.system.add_file(node + "/DOOR.SYS", drop_file("A|B")); },
         {upload},
         "the caller name on line 10 of /drive/WC30/WCWORK/NODE1/DOOR.SYS holds |",
         Outcome::refused},
        {"another run on the node",
         [](Board& board) { board.system.hold_lock(kept_root + "/NODE1.LCK"); },
         {upload},
         "another first stage has been running on node 1 for 300 s",
         Outcome::kept},
        {"line 3 of DOOR.SYS ends in LF alone",
         [](Board& board) {
             // DOS lines end in CR LF, so the third line here is "C", an LF and "D". A reader that
             // ends lines at a bare LF would count one line more from there on and take the
             // caller's name from another line.
             board.system.add_file(node + "/DOOR.SYS", "A\r\nB\r\nC\nD\r\n" + drop_file("X"));
         },
         {upload},
         node + "/DOOR.SYS line 3 holds an LF that ends no line",
         Outcome::refused},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Board board;
        test.set_up(board);
        // Listed after set_up, because some cases change the node themselves, and compared again
        // after the run.
        const std::vector<std::string> before = board.system.entries(node);
        const bool refused = test.outcome == Outcome::refused;
        EXPECT_EQ(board.first_stage(test.arguments), refused ? upload_refused : stopped_before_run);
        EXPECT_TRUE(board.system.runs.empty());
        EXPECT_TRUE(holds(board.log_line(), (refused ? "refused, QuillBox not run: "
                                                     : "not listed, QuillBox not run: ") +
                                                test.reason))
            << board.log_line();
        EXPECT_EQ(board.system.entries(node), before);
    }
}

// The log names the caller of every stop once the node is held, refused or not, before the
// drop file was judged or after: the board's DOOR.SYS, or for a retry the kept one.
TEST(FirstStage, EveryStopOnAHeldNodeLogsTheCallerAsRead) {
    struct Case {
        const char* what;
        void (*set_up)(Board&);
        std::vector<std::string> arguments;
        // As the log line shows it: a name with a space stands in quotes, while JOHN|SMITH, which
        // has none, stands bare.
        std::string caller;
        int exit_code;
    };
    const Case cases[] = {
        {"three arguments",
         [](Board&) {},
         {upload, host_upload, "extra"},
         "\"JOHN SMITH\"",
         upload_refused},
        {"an upload name that is not 8.3",
         [](Board&) {},
         {"C:\\FILES\\UPLOADS\\LONGNAME1.ZIP"},
         "\"JOHN SMITH\"",
         upload_refused},
        {"a node wait that is no number",
         [](Board& board) { board.system.set_variable("QUILLBOX_NODE_WAIT", "soon"); },
         {upload},
         "\"JOHN SMITH\"",
         stopped_before_run},
        {"a FILE_ID.DIZ left that cannot go",
         [](Board& board) { board.system.add_directory(node + "/FILE_ID.DIZ"); },
         {upload},
         "\"JOHN SMITH\"",
         stopped_before_run},
        {"a caller name QuillBox refuses",
         [](Board& board) { board.system.add_file(node + "/DOOR.SYS", drop_file("JOHN|SMITH")); },
         {upload},
         "JOHN|SMITH",
         upload_refused},
        {"no COMSPEC",
         [](Board& board) { board.system.unset_variable("COMSPEC"); },
         {upload},
         "\"JOHN SMITH\"",
         stopped_before_run},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        Board board;
        each.set_up(board);
        EXPECT_EQ(board.first_stage(each.arguments), each.exit_code);
        EXPECT_TRUE(holds(board.log_line(), " caller=" + each.caller + " ")) << board.log_line();
    }

    // A retry's caller is the kept one, not the next caller's in the node.
    Board board;
    board.report_text = "1 2\n";
    ASSERT_EQ(board.first_stage(), not_listed_after_run);
    const std::string kept = board.kept_set();
    board.system.add_file(node + "/DOOR.SYS", drop_file("MARY JONES"));
    // A wrong setting stops the retry early, before QuillBox. The node names another caller by
    // then, so the log line can only be right if the name comes from the set.
    board.system.set_variable("QUILLBOX_NODE_WAIT", "soon");
    EXPECT_EQ(board.first_stage({"--retry", kept}), stopped_before_run);
    EXPECT_TRUE(holds(board.log_line(), " caller=\"JOHN SMITH\" ")) << board.log_line();
}

// A DOOR32.SYS of eleven lines: comm type, handle, speed, software, record, real name, alias,
// security, minutes, emulation, node.
std::string door32_sys(const std::string& comm_type, const char* ending = "\r\n",
                       const std::string& node_number = "1") {
    std::string bytes;
    for (const std::string& line :
         {comm_type, std::string("4"), std::string("38400"), std::string("Wildcat! 3.0"),
          std::string("17"), std::string("JOHN SMITH"), std::string("Johnny"), std::string("10"),
          std::string("60"), std::string("1"), node_number}) {
        bytes += line + ending;
    }
    return bytes;
}

// QUILLBOX_DOOR_SYS names a DOOR.SYS or a DOOR32.SYS, told apart by their shape; the caller
// reaches QuillBox on line 10 of the node's DOOR.SYS either way, and a file of neither shape
// stops the run with no retry, which would read the same file.
TEST(FirstStage, TheBoardsDropFileIsADoorSysOrADoor32SysByItsShape) {
    struct Shape {
        const char* what;
        std::string bytes;
        // Empty when the upload is listed; else a piece of the reason it stopped.
        std::string refused;
        // Line 1 of the DOOR.SYS QuillBox reads, when listed.
        std::string first_line;
    };
    // Twelve lines after a valid comm type. A blank line after the eleventh is accepted below, but
    // a twelfth line with text in it is not.
    std::string long_door32 = door32_sys("2") + "EXTRA\r\n";
    const Shape shapes[] = {
        {"a DOOR.SYS", drop_file("JOHN SMITH"), "", "LINE1"},
        {"a DOOR.SYS with LF", drop_file("JOHN SMITH", 31, "\n"), "", "LINE1"},
        {"a local DOOR32.SYS", door32_sys("0"), "", "COM0:"},
        {"a serial DOOR32.SYS", door32_sys("1"), "", "COM1:"},
        {"a telnet DOOR32.SYS", door32_sys("2"), "", "COM1:"},
        {"a telnet DOOR32.SYS with LF", door32_sys("2", "\n"), "", "COM1:"},
        {"a DOOR32.SYS with a blank line after it", door32_sys("2") + "\r\n", "", "COM1:"},
        {"eleven lines, comm type 3", door32_sys("3"),
         "neither a DOOR.SYS nor a DOOR32.SYS: line 1 is 3, not a comm type", ""},
        {"eleven lines, no node number", door32_sys("2", "\r\n", "NODE"),
         "neither a DOOR.SYS nor a DOOR32.SYS: line 11 is 'NODE', not a node number", ""},
        {"a DOOR32.SYS cut short", door32_sys("2").substr(0, 30), "but has 5 lines", ""},
        {"twelve lines after a comm type", long_door32, "but has more than 11 lines", ""},
        {"a DOOR.SYS cut short", drop_file("JOHN SMITH", 9), "has 9 lines", ""},
        {"an empty file", "", "has 0 lines", ""},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        Board board;
        board.system.add_file("/board/DOOR.SYS", shape.bytes);
        board.system.add_file(node + "/DESC.SDI", "The caller's words\r\n");
        board.system.set_variable("QUILLBOX_DOOR_SYS", "/board/DOOR.SYS");
        std::optional<std::string> placed;
        board.system.on_run = [&placed, inner = board.system.on_run](const ProgramStart& start,
                                                                     FakeSystem& fake) {
            placed = fake.file(node + "/DOOR.SYS");
            return inner(start, fake);
        };
        if (shape.refused.empty()) {
            ASSERT_EQ(board.first_stage(), 0) << board.system.err;
            ASSERT_TRUE(placed);
            const std::vector<std::string> lines = board::dos_text_lines(*placed, 20);
            ASSERT_GE(lines.size(), 10u);
            EXPECT_EQ(lines[0], shape.first_line);
            EXPECT_EQ(lines[9], "JOHN SMITH");
            EXPECT_TRUE(holds(board.log_line(), " caller=\"JOHN SMITH\" ")) << board.log_line();
        } else {
            EXPECT_EQ(board.first_stage(), upload_refused);
            EXPECT_TRUE(board.system.runs.empty());
            EXPECT_TRUE(holds(board.log_line(), "QuillBox not run: /board/DOOR.SYS "))
                << board.log_line();
            EXPECT_TRUE(holds(board.log_line(), shape.refused)) << board.log_line();
            // No caller is logged for a file of neither shape, since none of its lines can be
            // taken for the name.
            EXPECT_TRUE(holds(board.log_line(), " caller=- ")) << board.log_line();
            EXPECT_FALSE(holds(board.log_line(), "to list it again")) << board.log_line();
        }
        // The board's own file is only read: it has the same bytes afterwards, whichever shape it
        // had and however the run ended.
        EXPECT_EQ(board.system.file("/board/DOOR.SYS"), shape.bytes);
    }
}

TEST(FirstStage, ADropFileOfTheBoardsOwnIsCopiedWithCrLfForTheRunAndTheNodesPutBack) {
    Board board;
    // Twelve lines with LF alone, against the 31 with CR LF already in the node, so the two files
    // cannot be mistaken for each other. QuillBox must find these twelve with CR LF, and the
    // node's own must be back after the run.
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
            // Written after inner has deleted QuillBox's work files, so the name is free and the
            // file is a new one. A clean-up that went by name would delete it.
            fake.write(node + "/" + each.name, written);
            return status;
        };
        ASSERT_EQ(board.first_stage(), 0) << board.system.err;
        EXPECT_EQ(board.system.file(node + "/" + each.name), written);
        // The expected piece ends with the line end, so it also settles what is not said: for
        // DOOR.SYS nothing may follow the word upload, as that file belongs in the node anyway.
        EXPECT_TRUE(holds(board.log_line(), each.left)) << board.log_line();
        // Nothing is recorded, because the file left is not the stage's. A record would make the
        // next run treat the next caller's words as a leftover.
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
            // Writes the record the running stage would have made, from the fingerprint of the
            // very file in the node. The waiting stage finds that DESC.SDI and record agree and
            // knows that the file is not its own upload's.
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
        // An empty optional means that the set has no DESC.SDI at all, not an empty one, which
        // would count as a description.
        EXPECT_EQ(board.system.file(kept + "/DESC.SDI"),
                  each.placed_by_the_running_stage ? std::nullopt : std::optional(words));
        // The set has the caller even though the node was not held: a retry without DOOR.SYS would
        // be turned away.
        EXPECT_EQ(board.system.file(kept + "/DOOR.SYS"), drop_file("JOHN SMITH", 10));
        EXPECT_TRUE(
            holds(board.log_line(),
                  "caller=\"JOHN SMITH\" file_id=not-looked-for area=- exit=3 kept=" + kept +
                      " quillbox=- not listed, QuillBox not run: another first stage"))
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
        // The waiting upload's DESC.SDI was still in the node when this run began. Its absence
        // here shows that the run knew it as another upload's and cleared it before placing its
        // own files.
        EXPECT_EQ(board.seen_in_node,
                  (std::vector<std::string>{"DOOR.SYS", "FILEAREA.DAT", "FILE_ID.DIZ"}));
        EXPECT_FALSE(board.system.exists(kept_root + "/NODE1.LFW"));

        // The words are captured by value and compared while QuillBox runs, because a retry that
        // lists the upload leaves nothing of them in the node or in the set.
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
    // Used for the exit codes of QuillBox other than 0. The stage has checked beforehand what
    // could make QuillBox fail, so such a code means that its own checks missed something, and the
    // words ask for a report.
    const std::string unforeseen =
        "not listed: QuillBox ended other than the first stage foresaw, a fault of the stages "
        "program to report: ";
    // With QuillBox's code 0 the second stage's report decides: no report gives 4, and
    // already-listed gives 5, since the list has the file. With any other code that code becomes
    // the stage's own exit code.
    struct Case {
        int quillbox_status;
        std::string report;
        // What QuillBox and its second stage wrote, and the log line's words for it.
        std::string console;
        std::string logged;
        int exit_code;
        std::string meaning;
    } cases[] = {
        {0, "", closing, "\"\"", not_listed_after_run,
         "not listed: the second stage did not report back"},
        {0, "0 2 already-listed\n", "NEWGAME.ZIP is listed already in AREA2.LST\n" + closing,
         "\"NEWGAME.ZIP is listed already in AREA2.LST\"", upload_refused,
         "refused: already listed, the file list holds this file name already; no retry can "
         "list it"},
        {1, "", closing, "\"\"", 1, unforeseen + "no FILE_ID.DIZ and no DESC.SDI in the node"},
        {2, "", "ERROR: Unable to open QUILBX2.BAT\r\n" + closing,
         "\"ERROR: Unable to open QUILBX2.BAT\"", 2, unforeseen + "a setup problem"},
        {255, "", "\r\nError 62 (Input past end of file) in line 210\r\n" + closing,
         "\"Error 62 (Input past end of file) in line 210\"", 255,
         unforeseen + "a failure (in its message"},
        {7, "", closing, "\"\"", 7, unforeseen + "exit code 7"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.meaning);
        Board board;
        board.quillbox_status = test.quillbox_status;
        board.report_text = test.report;
        board.system.program_console = test.console;
        EXPECT_EQ(board.first_stage(), test.exit_code);
        // Only the refused upload's set is kept apart, and only a kept one offers the retry.
        const bool refused = test.exit_code == upload_refused;
        const std::string set = refused ? board.refused_set() : board.kept_set();
        EXPECT_NE(set, "");
        EXPECT_EQ(board.kept_set() == "", refused);
        // The quillbox field holds what the console showed before the closing banner, without its
        // line ends, and is an empty pair of quotes when the banner came alone.
        EXPECT_TRUE(holds(board.log_line(), " exit=" + std::to_string(test.exit_code) +
                                                " kept=" + set + " quillbox=" + test.logged + " " +
                                                test.meaning))
            << board.log_line();
        EXPECT_EQ(holds(board.log_line(), "; to list it again: quilbx1.sh --retry " + set),
                  !refused)
            << board.log_line();
        // The log line is read on its own, away from the console text, so it must not point to
        // something above it.
        EXPECT_EQ(board.log_line().find("above"), std::string::npos) << board.log_line();
        EXPECT_EQ(board.system.out, test.console);
    }
}

// The caller and why the run ended, as the kept set's record ends with them.
// A refused upload's set records the same, in the place kept apart.
std::string set_of(const Board& board) {
    // Looks among the sets to retry first and turns to the refused ones only when there is none;
    // the result is empty when neither place has a set for node 1.
    const std::string kept = board.kept_set();
    return kept.empty() ? board.refused_set() : kept;
}

std::string recorded_ending(const Board& board) {
    const std::string record = board.system.file(set_of(board) + "/UPLOAD").value_or("");
    // Starts at the final LF and steps back over two more, which leaves the last two lines: in
    // "...\ntaken\nJOHN SMITH\nreason\n" it stops at the LF after taken and returns "JOHN
    // SMITH\nreason\n". A missing or empty record makes the subtraction wrap round to npos, so the
    // loop is skipped and the result is empty; so it is when an LF is missing on the way.
    std::size_t start = record.size() - 1;
    for (int lines = 0; lines < 2 && start != std::string::npos; ++lines) {
        start = record.rfind('\n', start - 1);
    }
    return start == std::string::npos ? "" : record.substr(start + 1);
}

TEST(FirstStage, AKeptSetRecordsTheCallerAsReadAndWhyTheRunEndedSo) {
    // The caller is recorded as read even where the name itself is the reason for the refusal, and
    // where the stop came from the upload's path. The record therefore tells whose upload it was
    // without a look into DOOR.SYS.
    struct Case {
        const char* what;
        void (*set_up)(Board&);
        std::vector<std::string> arguments;
        // The caller's line, and the reason's line or its start.
        std::string ending;
    };
    const Case cases[] = {
        {"a stop on the upload's name, DOOR.SYS read all the same",
         [](Board&) {},
         {"C:UP.ZIP"},
         "JOHN SMITH\nthe upload path C:UP.ZIP has no directory\n"},
        {"a caller name QuillBox refuses",
         [](Board& board) { board.system.add_file(node + "/DOOR.SYS", drop_file("JOHN|SMITH")); },
         {upload},
         "JOHN|SMITH\nthe caller name on line 10 of " + node + "/DOOR.SYS holds |, which "},
        {"a stop before the run",
         [](Board& board) { board.system.unset_variable("COMSPEC"); },
         {upload},
         "JOHN SMITH\nCOMSPEC is not set\n"},
        {"a second stage that failed",
         [](Board& board) { board.report_text = "1 2\n"; },
         {upload},
         "JOHN SMITH\nnot listed: the second stage failed with exit code 1\n"},
        {"QuillBox ending other than foreseen",
         [](Board& board) { board.quillbox_status = 2; },
         {upload},
         "JOHN SMITH\nnot listed: QuillBox ended other than the first stage foresaw, a fault of "
         "the stages program to report: a setup problem"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        Board board;
        board.system.add_file(node + "/DESC.SDI", "The caller's words\r\n");
        each.set_up(board);
        EXPECT_NE(board.first_stage(each.arguments), 0);
        ASSERT_NE(set_of(board), "");
        const std::string ending = recorded_ending(board);
        EXPECT_TRUE(ending.starts_with(each.ending)) << ending;
        EXPECT_TRUE(ending.ends_with("\n")) << ending;
    }

    // A retry that ends kept again says why this time; the record still serves the retry.
    Board board;
    // The first reason is a failed second stage, the second a missing COMSPEC. The record's last
    // line must be replaced, not added to, while the lines a retry reads stay valid, which the
    // third run shows by listing the upload.
    board.report_text = "1 2\n";
    ASSERT_EQ(board.first_stage(), not_listed_after_run);
    const std::string kept = board.kept_set();
    board.system.unset_variable("COMSPEC");
    ASSERT_EQ(board.first_stage({"--retry", kept}), stopped_before_run);
    EXPECT_EQ(recorded_ending(board), "JOHN SMITH\nCOMSPEC is not set\n");
    board.system.set_variable("COMSPEC", "/board/command-interpreter");
    board.report_text = "0 2\n";
    ASSERT_EQ(board.first_stage({"--retry", kept}), 0) << board.system.err;
    EXPECT_FALSE(board.system.exists(kept));
}

TEST(FirstStage, ARetryListsASetKeptBeforeItsRecordNamedTheCallerAndTheReason) {
    Board board;
    board.report_text = "1 2\n";
    ASSERT_EQ(board.first_stage(), not_listed_after_run);
    const std::string kept = board.kept_set();
    // Replaces the record with the three-line form, which ends after the FILE_ID.DIZ word. The
    // caller then has to come from the kept DOOR.SYS, and the node's now names someone else, so a
    // wrong source would show in the log line.
    board.system.add_file(kept + "/UPLOAD", upload + "\n1\ntaken-crlf\n");
    board.system.add_file(node + "/DOOR.SYS", drop_file("MARY JONES"));
    board.report_text = "0 2\n";
    ASSERT_EQ(board.first_stage({"--retry", kept}), 0) << board.system.err;
    EXPECT_TRUE(holds(
        board.log_line(),
        "upload=" + upload + " host=" + host_upload +
            " caller=\"JOHN SMITH\" file_id=taken-crlf area=2 exit=0 kept=- quillbox=\"\" listed"))
        << board.log_line();
}

TEST(FirstStage, AStopBeforeTheRunKeepsTheCallerForTheRetryWithOrWithoutDescSdi) {
    // Without a DESC.SDI, and on a stop as early as a log that cannot be written.
    for (const bool described : {false, true}) {
        SCOPED_TRACE(described ? "with DESC.SDI" : "without DESC.SDI");
        Board board;
        if (described) {
            board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
        }
        // The directory does not exist, so no line can be appended. The checks that follow read
        // standard error instead, where the log line appears all the same, with the caller and the
        // retry command.
        board.system.set_variable("QUILLBOX_LOG", "/nowhere/quillbox.log");
        ASSERT_EQ(board.first_stage(), stopped_before_run);
        const std::string kept = board.kept_set();
        ASSERT_NE(kept, "");
        EXPECT_EQ(board.system.file(kept + "/DOOR.SYS"), drop_file("JOHN SMITH", 10));
        EXPECT_TRUE(holds(board.system.err, " caller=\"JOHN SMITH\" "));
        EXPECT_TRUE(holds(board.system.err, "; to list it again: quilbx1.sh --retry " + kept));

        // The set was made although the log could not be written, so correcting the setting is
        // enough for the retry. DOOR.SYS changes hands in between, to show that the caller is the
        // kept one.
        board.system.set_variable("QUILLBOX_LOG", "/board/quillbox.log");
        board.system.add_file(node + "/DOOR.SYS", drop_file("MARY JONES"));
        ASSERT_EQ(board.first_stage({"--retry", kept}), 0) << board.system.err;
        EXPECT_TRUE(holds(board.log_line(), " caller=\"JOHN SMITH\" ")) << board.log_line();
    }
}

TEST(FirstStage, ARetryOfASetWithoutDoorSysListsItForNoOtherCaller) {
    Board board;
    board.system.add_file(node + "/DESC.SDI", "Described by the board\r\n");
    // The board's DOOR.SYS is there but cannot be read, so the set gets DESC.SDI alone.
    board.system.fail(Operation::read, node + "/DOOR.SYS", "Input/output error");
    ASSERT_EQ(board.first_stage(), stopped_before_run);
    const std::string kept = board.kept_set();
    ASSERT_NE(kept, "");
    EXPECT_EQ(board.system.file(kept + "/DOOR.SYS"), std::nullopt);

    board.system.heal(Operation::read, node + "/DOOR.SYS");
    board.system.add_file(node + "/DOOR.SYS", drop_file("MARY JONES"));
    // The setting now names a readable drop file outright, and the retry must still not use it:
    // for a retry the caller comes from the set or not at all.
    board.system.set_variable("QUILLBOX_DOOR_SYS", node + "/DOOR.SYS");
    EXPECT_EQ(board.first_stage({"--retry", kept}), stopped_before_run);
    EXPECT_TRUE(board.system.runs.empty());
    EXPECT_TRUE(holds(board.log_line(), "the kept set " + kept + " holds no DOOR.SYS"))
        << board.log_line();
    EXPECT_EQ(board.system.file(kept + "/DESC.SDI"), "Described by the board\r\n");
}

TEST(FirstStage, TheKeptSetsDirectoryAnotherNodeMadeAtTheSameMomentServesToo) {
    Board board;
    // The hook runs just before the stage makes the directory and makes it first, as another node
    // could. The stage then finds it there after having found it missing, and has to accept it
    // instead of reporting a failure.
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
    // Set for the whole run, as QuillBox is the only program started here. The upload may or may
    // not have been listed by then, so it counts as not listed, with exit code 4, and its set is
    // kept.
    board.system.runs_past_time_limit = true;
    EXPECT_EQ(board.first_stage(), not_listed_after_run);
    EXPECT_EQ(board.system.time_limit, std::chrono::seconds(90));
    EXPECT_TRUE(holds(board.log_line(), "kept=" + board.kept_set() +
                                            " quillbox=\"\" not listed: QuillBox and what it "
                                            "started were "
                                            "stopped after 90 s (QUILLBOX_TIME_LIMIT)"));

    Board by_default;
    EXPECT_EQ(by_default.first_stage(), 0);
    // Without the setting the limit is 1800 s, half an hour. A value that is no number stops the
    // run before QuillBox and does not fall back on this default.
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
        // The failures are injected from inside the hook, when the work files are already placed
        // and recorded. Set any earlier, they would stop the run before QuillBox.
        fake.fail(Operation::remove, desc_sdi, "Transport endpoint is not connected");
        fake.fail(Operation::list, node, "Transport endpoint is not connected");
        return 0;
    };
    ASSERT_EQ(board.first_stage(), 0);
    // The node cannot be listed, so the stage cannot say which files are left and says that any
    // may be. The report was written before, so the upload still counts as listed.
    EXPECT_TRUE(holds(board.log_line(),
                      "listed: the second stage took the upload; left in the "
                      "node: perhaps any work file (the node cannot be listed)"));

    // The share is back, and so is the old DESC.SDI; the next upload has none of its own.
    board.system.heal(Operation::remove, desc_sdi);
    board.system.heal(Operation::list, node);
    board.system.on_run = quillbox;
    ASSERT_EQ(board.first_stage(), 0) << board.system.err;
    // No DESC.SDI among them: the old one, back with the share, was recognised from the record and
    // cleared.
    EXPECT_EQ(board.seen_in_node,
              (std::vector<std::string>{"DOOR.SYS", "FILEAREA.DAT", "FILE_ID.DIZ"}));
}

TEST(FirstStage, TheRetryLineNamesTheEntryPointAsTheBoardsShellMustBeGivenIt) {
    // The command is meant to be pasted into the board's shell. For a POSIX shell a path with a
    // space or a quote goes into single quotes, and a quote inside it becomes '\'' : the quoted
    // part is closed, an escaped quote is added, and quoting starts again. On Windows a space or
    // an ampersand calls for double quotes. A plain path is left bare, and an empty setting gives
    // the script's name alone.
    const struct {
        const SystemConventions& conventions;
        std::string entry_point;
        std::string shown;
    } cases[] = {
        {posix_conventions, "/usr/share/quillbox/linux/quilbx1.sh",
         "/usr/share/quillbox/linux/quilbx1.sh --retry "},
        {posix_conventions, "/srv/my bbs/it's/quilbx1.sh",
         "'/srv/my bbs/it'\\''s/quilbx1.sh' --retry "},
        {posix_conventions, "", "quilbx1.sh --retry "},
        {windows_conventions, "C:\\BBS\\QUILBX1.BAT", "C:\\BBS\\QUILBX1.BAT /RETRY "},
        {windows_conventions, "C:\\My BBS\\QUILBX1.BAT", "\"C:\\My BBS\\QUILBX1.BAT\" /RETRY "},
        {windows_conventions, "C:\\R&D\\QUILBX1.BAT", "\"C:\\R&D\\QUILBX1.BAT\" /RETRY "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry_point);
        Board board(c.conventions);
        board.system.set_variable("QUILLBOX_ENTRY_POINT", c.entry_point);
        board.report_text = "1 2\n";
        ASSERT_EQ(board.first_stage(), not_listed_after_run);
        EXPECT_TRUE(holds(board.system.err, "; to list it again: " + c.shown + board.kept_set()))
            << board.system.err;
    }
}

TEST(FirstStage, SpeaksInTheConventionsOfTheBoardsSystem) {
    // Same board, other conventions: the log's lines end in CR LF, the program calls itself
    // QUILBX1, and the retry is written with /RETRY and the batch file's name.
    Board board(windows_conventions);
    board.report_text = "1 2\n";
    ASSERT_EQ(board.first_stage(), not_listed_after_run);
    const std::string log = board.system.file("/board/quillbox.log").value_or("");
    EXPECT_TRUE(
        log.ends_with("; to list it again: QUILBX1.BAT /RETRY " + board.kept_set() + "\r\n"))
        << log;
    EXPECT_TRUE(holds(board.system.err, "QUILBX1: "));

    // An ampersand joins two commands in the Windows command interpreter, so it is refused in a
    // caller's name here, just as the bar is on the POSIX board.
    board.system.add_file(node + "/DOOR.SYS", drop_file("JOHN & MARY"));
    EXPECT_EQ(board.first_stage(), upload_refused);
    EXPECT_TRUE(
        holds(board.system.err, "the caller name on line 10 of " + node + "/DOOR.SYS holds &"));

    board.system.unset_variable("QUILLBOX");
    board.system.add_file(node + "/DOOR.SYS", drop_file("JOHN SMITH"));
    EXPECT_EQ(board.first_stage(), stopped_before_run);
    EXPECT_TRUE(
        holds(board.system.err, "QuillBox is not installed: no QUILLBOX.EXE next to /quillbox"));

    // An argument that looks like an option and is not known is refused with a pointer to the
    // help, and is not taken for the upload's path.
    EXPECT_EQ(board.first_stage({"-X"}), upload_refused);
    EXPECT_TRUE(holds(board.system.err, "unknown option -X (see /?)")) << board.system.err;
}

}  // namespace
}  // namespace quillbox::stages
