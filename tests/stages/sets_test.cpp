#include "stages/sets/sets_command.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stages/commands.hpp"
#include "stages/fake_system.hpp"
#include "stages/kept_sets/kept_set.hpp"
#include "stages/sets/age.hpp"
#include "stages/usage.hpp"
#include "support/drop_files.hpp"

namespace quillbox::stages {
namespace {

using testing::FakeSystem;
using testing::Operation;

const std::string work = "/drive/WC30/WCWORK";
const std::string kept = work + "/QBKEPT";
const std::string refused = kept + "/REFUSED";
const std::string upload = "C:\\FILES\\UPLOADS\\NEWGAME.ZIP";

std::string record(const std::string& node, const std::string& caller, const std::string& reason) {
    return upload + "\n" + node + "\n" + "taken\n" + caller + "\n" + reason + "\n";
}

// A set as the first stage leaves it: its record, DESC.SDI and the first lines of DOOR.SYS.
void add_set(FakeSystem& system, const std::string& directory, const std::string& upload_record) {
    system.add_file(directory + "/UPLOAD", upload_record);
    system.add_file(directory + "/DESC.SDI", "The caller's words\r\n");
    system.add_file(directory + "/DOOR.SYS", quillbox::testing::drop_file("JOHN SMITH", 10));
}

// A board whose kept sets' directory holds, beside the node locks and left-file records, the
// sets of nodes 1 and 2 made 23 days, 6 hours and a minute before its clock's noon.
struct Board {
    FakeSystem system;
    const std::string old_set = kept + "/NODE1-20261201-120000";
    const std::string recent_set = kept + "/NODE2-20261224-060000";
    const std::string new_set = kept + "/NODE1-20261224-115900";

    explicit Board(const SystemConventions& conventions = posix_conventions) : system(conventions) {
        system.add_directory(work + "/NODE1");
        system.add_file(kept + "/NODE1.LCK", "");
        system.add_file(kept + "/NODE2.LCK", "");
        system.add_file(kept + "/NODE2.LFT", "");
        add_set(system, old_set, record("1", "JOHN SMITH", "COMSPEC is not set"));
        add_set(system, recent_set, record("2", "MARY JONES", "not listed: already listed"));
        add_set(system, new_set, record("1", "JOHN SMITH", "COMSPEC is not set"));
    }

    int sets(std::vector<std::string> arguments = {}) {
        system.out.clear();
        system.err.clear();
        arguments.insert(arguments.begin(), "sets");
        system.set_arguments(arguments);
        return run_command(system);
    }
    // Every path under the kept sets' directory, to see that nothing else went.
    std::vector<std::string> tree() const {
        std::vector<std::string> paths;
        std::vector<std::string> pending = {kept};
        while (!pending.empty()) {
            const std::string directory = pending.back();
            pending.pop_back();
            for (const std::string& name : system.entries(directory)) {
                const std::string path = directory + "/" + name;
                paths.push_back(path);
                if (!system.file(path)) {
                    pending.push_back(path);
                }
            }
        }
        return paths;
    }
};

std::string line(const std::string& age, const std::string& node, const std::string& state,
                 const std::string& upload_and_caller, const std::string& reason,
                 const std::string& set) {
    return "age=" + age + " node=" + node + " state=" + state + " " + upload_and_caller +
           " reason=" + reason + " set=" + set + "\n";
}

const std::string john = "upload=" + upload + " caller=\"JOHN SMITH\"";

TEST(Sets, ListEverySetInBothPlacesOldestFirstAndNothingElse) {
    Board board;
    // Neither a set nor listed: names of no set, a file with a set's name, an impossible date.
    board.system.add_directory(kept + "/OTHER");
    board.system.add_file(kept + "/NODE3-20261101-000000", "");
    add_set(board.system, kept + "/NODE3-20261301-000000", record("3", "X", "-"));
    add_set(board.system, kept + "/NODE3-20261101-000000X", record("3", "X", "-"));
    // A refused set, the oldest; a second set of the same second; one listed but not removed.
    add_set(board.system, refused + "/NODE2-20261110-000000",
            record("2", "A <B>", "the caller name on line 10 of DOOR.SYS holds <"));
    add_set(board.system, kept + "/NODE1-20261224-115900-2",
            record("1", "JOHN SMITH", "not listed: the second stage did not report back"));
    add_set(board.system, kept + "/NODE2-20261223-120000", record("2", "MARY JONES", "-"));
    board.system.add_file(kept + "/NODE2-20261223-120000/LISTED", "");

    ASSERT_EQ(board.sets(), 0) << board.system.err;
    EXPECT_EQ(
        board.system.out,
        line("44d", "2", "refused", "upload=" + upload + " caller=\"A <B>\"",
             "\"the caller name on line 10 of DOOR.SYS holds <\"",
             refused + "/NODE2-20261110-000000") +
            line("23d", "1", "kept", john, "\"COMSPEC is not set\"", board.old_set) +
            line("1d", "2", "listed", "upload=" + upload + " caller=\"MARY JONES\"", "-",
                 kept + "/NODE2-20261223-120000") +
            line("6h", "2", "kept", "upload=" + upload + " caller=\"MARY JONES\"",
                 "\"not listed: already listed\"", board.recent_set) +
            line("1m", "1", "kept", john, "\"COMSPEC is not set\"", board.new_set) +
            line("1m", "1", "kept", john, "\"not listed: the second stage did not report back\"",
                 board.new_set + "-2"));
    EXPECT_EQ(board.system.err, "");
}

TEST(Sets, AgesCountFromTheTimeInTheSetsNameToTheLocalTimeNow) {
    const struct {
        std::string name;
        std::string now;
        std::string age;
    } cases[] = {
        {"NODE1-20261224-115931", "2026-12-24T12:00:00+0000", "0m"},
        {"NODE1-20261224-115900", "2026-12-24T12:00:00+0100", "1m"},
        {"NODE1-20261224-110000", "2026-12-24T12:00:00-0500", "1h"},
        {"NODE1-20261231-230000", "2027-01-01T01:00:00+0000", "2h"},
        {"NODE1-20240228-120000", "2024-03-01T11:59:59+0000", "1d"},
        {"NODE1-20251224-120000", "2026-12-24T12:00:00+0000", "365d"},
        // A clock set back since.
        {"NODE1-20261225-000000", "2026-12-24T12:00:00+0000", "0m"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name + " at " + each.now);
        FakeSystem system;
        system.add_directory(work);
        add_set(system, kept + "/" + each.name, record("1", "JOHN SMITH", "-"));
        system.set_local_time(each.now);
        system.set_arguments({"sets"});
        ASSERT_EQ(run_command(system), 0) << system.err;
        EXPECT_TRUE(system.out.starts_with("age=" + each.age + " node=1 ")) << system.out;
    }
}

TEST(Sets, AnAgeIsANumberAndItsUnit) {
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } ages[] = {
        {"30d", 30 * 86400},
        {"12h", 12 * 3600},
        {"45m", 45 * 60},
        {"7D", 7 * 86400},
        {"0m", 0},
        {"999999d", std::int64_t{999999} * 86400},
        {"30", std::nullopt},
        {"d", std::nullopt},
        {"", std::nullopt},
        {"30x", std::nullopt},
        {"-1d", std::nullopt},
        {"1.5d", std::nullopt},
        {"30 d", std::nullopt},
        {"1000000d", std::nullopt},
    };
    for (const auto& each : ages) {
        EXPECT_EQ(parse_age(each.text), each.seconds) << each.text;
    }
    const struct {
        std::int64_t seconds;
        const char* shown;
    } shown[] = {{-5, "0m"},   {59, "0m"},     {60, "1m"},    {3599, "59m"},
                 {3600, "1h"}, {86399, "23h"}, {86400, "1d"}, {30 * 86400 + 3600, "30d"}};
    for (const auto& each : shown) {
        EXPECT_EQ(format_age(each.seconds), each.shown) << each.seconds;
    }
}

TEST(Sets, OlderThanListsOnlyTheSetsOlderThanTheAge) {
    const struct {
        const char* age;
        std::vector<std::string> listed;
    } cases[] = {
        {"30d", {}},
        // Exactly as old as that is not older.
        {"23d", {}},
        {"22d", {"NODE1-20261201-120000"}},
        {"6h", {"NODE1-20261201-120000"}},
        {"5h", {"NODE1-20261201-120000", "NODE2-20261224-060000"}},
        {"0m", {"NODE1-20261201-120000", "NODE2-20261224-060000", "NODE1-20261224-115900"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.age);
        Board board;
        ASSERT_EQ(board.sets({"--older-than", each.age}), 0) << board.system.err;
        std::string expected;
        for (const std::string& name : each.listed) {
            expected += name;
        }
        std::string seen;
        for (std::size_t at = board.system.out.find(kept + "/"); at != std::string::npos;
             at = board.system.out.find(kept + "/", at + 1)) {
            seen += board.system.out.substr(at + kept.size() + 1, 21);
        }
        EXPECT_EQ(seen, expected) << board.system.out;
        if (each.listed.empty()) {
            EXPECT_EQ(board.system.out,
                      "no set older than " + std::string(each.age) + " in " + kept + "\n");
        }
    }
}

TEST(Sets, ADamagedSetIsListedAsDamagedWithWhatIsWrong) {
    const std::string set = kept + "/NODE4-20261224-000000";
    const struct {
        const char* what;
        void (*damage)(FakeSystem&, const std::string&);
        std::string reason;
    } cases[] = {
        {"no record",
         [](FakeSystem& system, const std::string& set) { system.remove(set + "/UPLOAD"); },
         "\"it holds no UPLOAD record\""},
        {"a record cut short",
         [](FakeSystem& system, const std::string& set) {
             system.add_file(set + "/UPLOAD", upload + "\n4\n");
         },
         "\"its UPLOAD record is not one the first stage writes\""},
        {"a record that is a directory",
         [](FakeSystem& system, const std::string& set) {
             system.remove(set + "/UPLOAD");
             system.add_directory(set + "/UPLOAD");
         },
         "\"its UPLOAD record is not one the first stage writes\""},
        {"a record that cannot be read",
         [](FakeSystem& system, const std::string& set) {
             system.fail(Operation::read, set + "/UPLOAD", "Input/output error");
         },
         "\"Input/output error\""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        Board board;
        add_set(board.system, set, record("4", "JOHN SMITH", "-"));
        each.damage(board.system, set);
        ASSERT_EQ(board.sets(), 0) << board.system.err;
        EXPECT_NE(board.system.out.find(
                      line("12h", "4", "damaged", "upload=- caller=-", each.reason, set)),
                  std::string::npos)
            << board.system.out;
        // The other sets are listed all the same.
        EXPECT_NE(board.system.out.find(board.old_set), std::string::npos);
        EXPECT_NE(board.system.out.find(board.new_set), std::string::npos);
    }
}

TEST(Sets, ASetKeptBeforeItsRecordNamedTheCallerShowsTheCallerOfItsDoorSys) {
    Board board;
    board.system.add_file(board.old_set + "/UPLOAD", upload + "\n1\nnot-looked-for\n");
    ASSERT_EQ(board.sets(), 0) << board.system.err;
    EXPECT_TRUE(board.system.out.starts_with(line("23d", "1", "kept", john, "-", board.old_set)))
        << board.system.out;
}

TEST(Sets, RemovesOneSetNamedByItsDirectoryOrItsNameAndNothingElse) {
    const struct {
        const char* what;
        std::string named;
        std::string removed;
    } cases[] = {
        {"its directory", kept + "/NODE1-20261201-120000", kept + "/NODE1-20261201-120000"},
        {"its name", "NODE2-20261224-060000", kept + "/NODE2-20261224-060000"},
        {"a refused set's name", "NODE2-20261110-000000", refused + "/NODE2-20261110-000000"},
        {"a damaged set", kept + "/NODE4-20261224-000000", kept + "/NODE4-20261224-000000"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        Board board;
        add_set(board.system, refused + "/NODE2-20261110-000000", record("2", "X", "-"));
        board.system.add_file(kept + "/NODE4-20261224-000000/DESC.SDI", "");
        board.system.add_file(kept + "/NODE4.LCK", "");
        std::vector<std::string> expected;
        for (const std::string& path : board.tree()) {
            if (!path.starts_with(each.removed)) {
                expected.push_back(path);
            }
        }
        ASSERT_EQ(board.sets({"--remove", each.named}), 0) << board.system.err;
        EXPECT_EQ(board.system.out, "removed " + each.removed + "\n");
        EXPECT_EQ(board.tree(), expected);
        // It let go of the node again.
        EXPECT_NE(board.system.lock(kept + "/NODE1.LCK", std::chrono::milliseconds(0)), nullptr);
        EXPECT_NE(board.system.lock(kept + "/NODE2.LCK", std::chrono::milliseconds(0)), nullptr);
    }
}

TEST(Sets, RefusesToRemoveWhatIsNoSet) {
    const struct {
        std::string named;
        std::string refusal;
    } cases[] = {
        {kept + "/NODE1.LCK", kept + "/NODE1.LCK is no set in " + kept},
        {kept + "/NODE2.LFT", kept + "/NODE2.LFT is no set in " + kept},
        {refused, refused + " is no set in " + kept},
        {kept, kept + " is no set in " + kept},
        {kept + "/NODE1-20261201-120000/UPLOAD",
         kept + "/NODE1-20261201-120000/UPLOAD is no set in " + kept},
        {"/drive/WC30", "/drive/WC30 is no set in " + kept},
        {"NODE9-20261201-120000", "NODE9-20261201-120000 is no set in " + kept},
        {"NODE1-20261201-120000/", "NODE1-20261201-120000/ is no set in " + kept},
        {kept + "/OTHER", kept + "/OTHER is no set in " + kept},
        {"NODE2-20261224-060000", "NODE2-20261224-060000 names a kept and a refused set alike"},
        {kept + "/NODE3-20261224-000000",
         kept + "/NODE3-20261224-000000: it holds the directory DEEPER, which no set does"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.named);
        Board board;
        board.system.add_directory(kept + "/OTHER");
        add_set(board.system, refused + "/NODE2-20261224-060000", record("2", "X", "-"));
        add_set(board.system, kept + "/NODE3-20261224-000000", record("3", "X", "-"));
        board.system.add_file(kept + "/NODE3-20261224-000000/DEEPER/FILE", "");
        board.system.add_file(kept + "/NODE3.LCK", "");
        const std::vector<std::string> before = board.tree();
        EXPECT_EQ(board.sets({"--remove", each.named}), 1);
        EXPECT_EQ(board.system.out, "");
        EXPECT_TRUE(
            board.system.err.starts_with("quillbox-stages sets: not removed: " + each.refusal))
            << board.system.err;
        EXPECT_EQ(board.tree(), before);
    }
}

TEST(Sets, NeverRemovesTheSetOfANodeAStageRunsOn) {
    Board board;
    board.system.hold_lock(kept + "/NODE1.LCK");
    const std::vector<std::string> before = board.tree();
    EXPECT_EQ(board.sets({"--remove", board.old_set}), 1);
    EXPECT_EQ(board.system.err, "quillbox-stages sets: not removed: " + board.old_set +
                                    ": a stage runs on node 1 now (it holds " + kept +
                                    "/NODE1.LCK): try again when it is done\n");
    EXPECT_EQ(board.tree(), before);

    // Removing all that are old enough takes the other nodes' sets and says which it left.
    EXPECT_EQ(board.sets({"--remove-older-than", "0m"}), 1);
    EXPECT_EQ(board.system.out, "removed " + board.recent_set + "\n");
    EXPECT_NE(board.system.err.find("not removed: " + board.old_set + ": a stage runs on node 1"),
              std::string::npos);
    EXPECT_NE(board.system.err.find("not removed: " + board.new_set + ": a stage runs on node 1"),
              std::string::npos);
    EXPECT_TRUE(board.system.exists(board.old_set));
    EXPECT_TRUE(board.system.exists(board.new_set));
    EXPECT_FALSE(board.system.exists(board.recent_set));
    EXPECT_EQ(board.system.waited, 0);
}

TEST(Sets, RemovesEverySetOlderThanTheAgeAndOnlyThose) {
    Board board;
    add_set(board.system, refused + "/NODE2-20261110-000000", record("2", "X", "-"));
    ASSERT_EQ(board.sets({"--remove-older-than", "6h"}), 0) << board.system.err;
    EXPECT_EQ(board.system.out,
              "removed " + refused + "/NODE2-20261110-000000\nremoved " + board.old_set + "\n");
    EXPECT_FALSE(board.system.exists(board.old_set));
    EXPECT_TRUE(board.system.exists(board.recent_set));
    EXPECT_TRUE(board.system.exists(board.new_set));
    EXPECT_TRUE(board.system.exists(refused));
    EXPECT_TRUE(board.system.file(kept + "/NODE1.LCK"));
    EXPECT_TRUE(board.system.file(kept + "/NODE2.LFT"));

    // Nothing that old is left: nothing to say.
    ASSERT_EQ(board.sets({"--remove-older-than", "6h"}), 0) << board.system.err;
    EXPECT_EQ(board.system.out, "");
}

TEST(Sets, ARemovalCutShortLeavesNoSetARetryWouldTake) {
    Board board;
    // A file that the directory lists before the record, and that cannot be removed.
    const std::string held = board.old_set + "/WRITING.TMP";
    board.system.add_file(held, "");
    board.system.fail(Operation::remove, held, "Device or resource busy");
    EXPECT_EQ(board.sets({"--remove", board.old_set}), 1);
    EXPECT_NE(board.system.err.find("not removed: " + board.old_set + ": "), std::string::npos);
    EXPECT_FALSE(board.system.exists(board.old_set + "/UPLOAD"));
    EXPECT_FALSE(KeptSet::find(board.system, board.old_set));
    ASSERT_EQ(board.sets(), 0);
    EXPECT_TRUE(board.system.out.starts_with(line("23d", "1", "damaged", "upload=- caller=-",
                                                  "\"it holds no UPLOAD record\"", board.old_set)))
        << board.system.out;

    board.system.heal(Operation::remove, held);
    ASSERT_EQ(board.sets({"--remove", board.old_set}), 0) << board.system.err;
    EXPECT_FALSE(board.system.exists(board.old_set));
}

TEST(Sets, WithoutTheKeptSetsDirectoryThereIsNothingToListOrRemove) {
    FakeSystem system;
    system.add_directory(work);
    system.set_arguments({"sets"});
    EXPECT_EQ(run_command(system), 0) << system.err;
    EXPECT_EQ(system.out, "no sets in " + kept + "\n");
    EXPECT_FALSE(system.exists(kept));

    system.set_arguments({"sets", "--remove-older-than", "30d"});
    system.out.clear();
    EXPECT_EQ(run_command(system), 0) << system.err;
    EXPECT_EQ(system.out, "");

    system.add_file("/board/kept", "");
    system.set_variable("QUILLBOX_KEPT", "/board/kept");
    system.set_arguments({"sets"});
    EXPECT_EQ(run_command(system), 1);
    EXPECT_EQ(system.err,
              "quillbox-stages sets: the kept sets' directory /board/kept is not a directory\n");
}

TEST(Sets, WrongArgumentsGetTheUsageAndTouchNothing) {
    const struct {
        std::vector<std::string> arguments;
        std::string complaint;
    } wrong[] = {
        {{"--older-than"}, ""},
        {{"--older-than", "30"}, "30 is no age: a number and d, h or m, as in 30d\n"},
        {{"--remove-older-than", "thirty days"},
         "thirty days is no age: a number and d, h or m, as in 30d\n"},
        {{"--remove"}, ""},
        {{"--remove", "NODE1-20261201-120000", "NODE1-20261224-115900"}, ""},
        {{"--older-than", "30d", "--remove", "NODE1-20261201-120000"}, ""},
        {{"--purge", "NODE1-20261201-120000"}, ""},
        {{"NODE1-20261201-120000"}, ""},
    };
    for (const auto& each : wrong) {
        SCOPED_TRACE(each.arguments[0] +
                     (each.arguments.size() > 1 ? " " + each.arguments[1] : ""));
        Board board;
        const std::vector<std::string> before = board.tree();
        EXPECT_EQ(board.sets(each.arguments), 2);
        EXPECT_EQ(board.system.err,
                  (each.complaint.empty() ? "" : "quillbox-stages sets: " + each.complaint) +
                      sets_usage(BoardSystem::posix));
        EXPECT_EQ(board.system.out, "");
        EXPECT_EQ(board.tree(), before);
    }
}

TEST(Sets, TakesTheOptionsAsEitherSystemWritesThemAndSpeaksAsItsOwn) {
    Board board(windows_conventions);
    ASSERT_EQ(board.sets({"/older-than", "1D"}), 0) << board.system.err;
    EXPECT_TRUE(board.system.out.starts_with("age=23d node=1 state=kept ")) << board.system.out;
    EXPECT_EQ(board.system.out.find(board.recent_set), std::string::npos);
    ASSERT_EQ(board.sets({"--older-than", "1d"}), 0) << board.system.err;
    EXPECT_EQ(board.system.out.find(board.recent_set), std::string::npos);

    board.system.hold_lock(kept + "/NODE1.LCK");
    EXPECT_EQ(board.sets({"/REMOVE-OLDER-THAN", "1d"}), 1);
    EXPECT_TRUE(board.system.err.starts_with("QBSTAGES.EXE sets: not removed: " + board.old_set))
        << board.system.err;
    board.system.release_lock(kept + "/NODE1.LCK");
    EXPECT_EQ(board.sets({"/Remove", "NODE1-20261201-120000"}), 0) << board.system.err;
    EXPECT_FALSE(board.system.exists(board.old_set));
    EXPECT_EQ(board.sets({"/REMOVE"}), 2);
    EXPECT_EQ(board.system.err, sets_usage(BoardSystem::windows));
}

}  // namespace
}  // namespace quillbox::stages
