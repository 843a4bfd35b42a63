/*
 * Runs PosixSystem against the real operating system and checks its results, its exact failure
 * texts and what it leaves on disk. Each test works in a fresh temporary directory, and the
 * fixture's helpers look at files directly, so the class is not checked by its own answers.
 * Environment variables, the umask, signal handling, the file size limit and the standard
 * descriptors belong to the whole process: a test changes them for a short stretch and puts them
 * back, mostly through scoped objects. The tests therefore must not run side by side as threads of
 * one process.
 */
#include "stages/posix/posix_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/posix/spawn.hpp"

namespace quillbox::stages {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A time limit no program of these tests comes near.
constexpr std::chrono::seconds long_enough{60};

// Sets a variable for one test and puts back what was there.
class ScopedVariable {
  public:
    // No value means that the variable is unset for the test, which differs from setting it to an
    // empty string.
    ScopedVariable(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)) {
        // The old value is copied before set runs, because the pointer getenv gives may no longer
        // hold it once the environment changes.
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        set(value);
    }
    ~ScopedVariable() { set(old_); }
    // A copy would put the old value back a second time, perhaps after another test had set the
    // variable.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    std::string name_;
    // Empty when the variable was not set before, so that the destructor unsets it again instead
    // of leaving it as an empty string.
    std::optional<std::string> old_;
};

// Sets the process's file creation mask for one scope. umask gives back the mask it replaces, so
// one call both changes it and yields the value to restore.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t old_;
};

// Gives each test its own directory and a system started with two arguments. The helpers take
// names relative to that directory, apart from contents and mode_of, which take a full path.
class PosixSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so it needs a writable string, and root_ can be
        // taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "quillbox-posix.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string path(const std::string& name) const { return (root_ / name).string(); }

    // Writes the file and returns its full path, so that a test can make a file and name it in one
    // expression. The stream is a temporary that closes at the end of its statement, so the bytes
    // are in the file before the path is returned.
    std::string put(const std::string& name, const std::string& bytes) {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

    static std::string contents(const std::string& file) {
        // A file that cannot be opened gives an empty string, the same as an empty file.
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    static mode_t mode_of(const std::string& file) {
        struct stat status {};
        // lstat looks at a link itself and not at what it names. The mask on the next line drops
        // the file type and keeps the permission, set-id and sticky bits.
        EXPECT_EQ(::lstat(file.c_str(), &status), 0) << file;
        return status.st_mode & 07777;
    }

    // The failure's text, or nothing when the call did not raise.
    template <typename Call>
    static std::optional<std::string> failure_of(Call call) {
        // Only a SystemFailure becomes text. Any other exception passes through and fails the test
        // that made the call.
        try {
            call();
        } catch (const SystemFailure& failure) {
            return failure.what();
        }
        return std::nullopt;
    }

    fs::path root_;
    PosixSystem system_{{"first", "second argument"}};
};

// --- what the program was started with ------------------------------------------------------

TEST_F(PosixSystemTest, GivesTheArgumentsAfterTheProgramNameAndExactVariables) {
    std::vector<char*> argv;
    std::string program = "quillbox-stages", first = "C:\\FILES\\A.ZIP", second = "two words";
    // Laid out as main receives it: writable strings and a closing null pointer that the count of
    // 3 leaves out. The first entry is the program's name and must not appear among the arguments.
    argv = {program.data(), first.data(), second.data(), nullptr};
    const auto from_main = this_system(3, argv.data());
    EXPECT_EQ(from_main->arguments(), (std::vector<std::string>{first, second}));
    // Puts SIGPIPE at its default whatever the call above did with it, so that later tests in this
    // process do not depend on this one.
    std::signal(SIGPIPE, SIG_DFL);

    const ScopedVariable mixed("QuillBox_Test_Variable", "value");
    const ScopedVariable empty("QUILLBOX_TEST_EMPTY", "");
    EXPECT_EQ(system_.variable("QuillBox_Test_Variable"), "value");
    // The name differs from the one just set only in its letters' case, and must not be found.
    EXPECT_EQ(system_.variable("QUILLBOX_TEST_VARIABLE"), std::nullopt);
    // A variable set to nothing is given as an empty string, apart from one that is not set at
    // all.
    EXPECT_EQ(system_.variable("QUILLBOX_TEST_EMPTY"), "");
}

TEST_F(PosixSystemTest, ProgramDirectoryHoldsTheRunningProgram) {
    const fs::path directory = system_.program_directory();
    EXPECT_TRUE(directory.is_absolute());
    // The file name is that of the test program itself, so this line has to change if the program
    // is ever built under another name.
    EXPECT_TRUE(fs::is_regular_file(directory / "quillbox_stages_system_tests")) << directory;
}

// --- drives and the command interpreter ------------------------------------------------------

struct DriveCase {
    // Also becomes the last part of the test's name, where GoogleTest takes only letters, digits
    // and underscores and wants each name once.
    const char* name;
    std::optional<std::string> drive;    // QUILLBOX_DRIVE, a name under the test directory
    std::optional<std::string> drive_c;  // QUILLBOX_DRIVE_C, likewise
    // The drive letter asked for, or none when the path had no letter to go by.
    std::optional<char> letter;
    std::optional<std::string> expected;  // the directory given, or the failure's text
    bool fails;
};

// GoogleTest finds this by its name and parameter types and uses it to print a case. Without it a
// failing case would be shown as raw bytes.
void PrintTo(const DriveCase& drive_case, std::ostream* out) {
    *out << drive_case.name;
}

class PosixDriveTest : public PosixSystemTest, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(PosixDriveTest, FindsTheDriveDirectory) {
    fs::create_directory(root_ / "board");
    fs::create_directory(root_ / "uploads");
    // The link is given back as it was written: the case for "@/linked" expects "@/linked" and not
    // the uploads directory behind it.
    fs::create_directory_symlink(root_ / "uploads", root_ / "linked");
    put("file", "");
    // "@" stands for the test directory, so that the table can name relative paths too.
    const auto expand = [&](std::optional<std::string> value) {
        if (value) {
            // Only the first "@" is replaced, which is enough as no entry has more than one. With
            // /tmp/q as the test directory, "QUILLBOX_DRIVE=@/gone is not ..." becomes
            // "QUILLBOX_DRIVE=/tmp/q/gone is not ...". A value without "@", such as ".", passes
            // unchanged.
            if (const auto at = value->find('@'); at != std::string::npos) {
                value->replace(at, 1, root_.string());
            }
        }
        return value;
    };
    // Both variables are set or unset in every case, so a value from the environment the tests run
    // in cannot decide the result.
    const ScopedVariable drive("QUILLBOX_DRIVE", expand(GetParam().drive));
    const ScopedVariable drive_c("QUILLBOX_DRIVE_C", expand(GetParam().drive_c));

    std::optional<std::string> got;
    // The directory is assigned inside the call, so it stays empty if the call raises and the
    // failure's text is compared instead.
    const auto failure = failure_of([&] { got = system_.drive_directory(GetParam().letter); });

    if (GetParam().fails) {
        EXPECT_EQ(failure, expand(GetParam().expected));
    } else {
        EXPECT_EQ(failure, std::nullopt);
        EXPECT_EQ(got, expand(GetParam().expected));
    }
}

// The table fixes the order of choice. A letter's own variable wins when a letter is given, in
// either case, and the variable is not empty: 'c' with QUILLBOX_DRIVE_C at uploads gives uploads.
// In the other cases QUILLBOX_DRIVE decides, as for 'D', for no letter, or for an empty
// QUILLBOX_DRIVE_C. The value chosen must be an absolute path of a directory, and the failure
// names the variable it came from: a bad QUILLBOX_DRIVE_C is reported as such and does not fall
// back to a good QUILLBOX_DRIVE.
INSTANTIATE_TEST_SUITE_P(
    Drives, PosixDriveTest,
    ::testing::Values(
        DriveCase{"drive", "@/board", std::nullopt, std::nullopt, "@/board", false},
        DriveCase{"letter_set", "@/board", "@/uploads", 'C', "@/uploads", false},
        DriveCase{"lower_case_letter", "@/board", "@/uploads", 'c', "@/uploads", false},
        DriveCase{"other_letter", "@/board", "@/uploads", 'D', "@/board", false},
        DriveCase{"letter_empty", "@/board", "", 'C', "@/board", false},
        DriveCase{"no_letter_ignores_letter_variable", "@/board", "@/uploads", std::nullopt,
                  "@/board", false},
        DriveCase{"link_to_directory", "@/linked", std::nullopt, std::nullopt, "@/linked", false},
        DriveCase{"relative", ".", std::nullopt, std::nullopt,
                  "QUILLBOX_DRIVE=. is not an absolute path of a directory", true},
        DriveCase{"missing", "@/gone", std::nullopt, std::nullopt,
                  "QUILLBOX_DRIVE=@/gone is not an absolute path of a directory", true},
        DriveCase{"file", "@/file", std::nullopt, std::nullopt,
                  "QUILLBOX_DRIVE=@/file is not an absolute path of a directory", true},
        DriveCase{"letter_names_a_file", "@/board", "@/file", 'C',
                  "QUILLBOX_DRIVE_C=@/file is not an absolute path of a directory", true},
        DriveCase{"letter_falls_back_to_bad_drive", "@/gone", std::nullopt, 'C',
                  "QUILLBOX_DRIVE=@/gone is not an absolute path of a directory", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosixSystemTest, DriveDefaultsToTheRoot) {
    // An empty variable counts as none, so both questions below end at the root directory, with a
    // letter and without.
    const ScopedVariable drive("QUILLBOX_DRIVE", "");
    const ScopedVariable drive_c("QUILLBOX_DRIVE_C", std::nullopt);
    EXPECT_EQ(system_.drive_directory(std::nullopt), "/");
    EXPECT_EQ(system_.drive_directory('c'), "/");
    // The directory goes out under QUILLBOX_DRIVE alone, with no variable for a letter beside it.
    EXPECT_EQ(system_.drive_variables("/srv/board"),
              (std::vector<std::pair<std::string, std::string>>{{"QUILLBOX_DRIVE", "/srv/board"}}));
}

TEST_F(PosixSystemTest, CommandInterpreterMustBeAnExecutableFileAndNoShell) {
    const std::string script = put("command-interpreter", "#!/bin/sh\nexit 0\n");
    fs::permissions(script, fs::perms::owner_all);
    // Left with the mode of an ordinary new file, so it has the right first line but may not be
    // executed.
    const std::string not_executable = put("plain", "#!/bin/sh\n");
    // Only a small script, but its name is that of a known shell, and the name alone is enough for
    // a refusal.
    const std::string named_bash = put("bash", "#!/bin/sh\n");
    fs::permissions(named_bash, fs::perms::owner_all);
    fs::create_symlink(script, path("linked-interpreter"));
    // The reverse of the file above: a harmless name that leads to a real shell, so the check has
    // to look at what the link names.
    fs::create_symlink("/bin/sh", path("innocent-name"));
    // A shell behind a link to a link, the first of them relative, and one reached through a
    // linked directory.
    fs::create_symlink("innocent-name", path("chained-name"));
    // Here the last part of the path is no link at all, only the directory before it is.
    fs::create_directory_symlink("/bin", path("programs"));
    fs::create_directory(path("directory"));
    const std::string not_executable_text = " is not the path of an executable file";
    const std::string shell_text =
        " is a shell, which would take QuillBox's /C for a script and run no second stage";

    // Each path stands with the end of the text expected for it, or with nothing when it is fit to
    // be the interpreter. The bare name "command-interpreter" is refused although such a file was
    // made above, since it is no full path to it.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {script, std::nullopt},
        {path("linked-interpreter"), std::nullopt},
        {"command-interpreter", not_executable_text},
        {not_executable, not_executable_text},
        {path("directory"), not_executable_text},
        {path("missing"), not_executable_text},
        {named_bash, shell_text},
        {path("innocent-name"), shell_text},
        {path("chained-name"), shell_text},
        {path("programs/sh"), shell_text},
        {"/bin/sh", shell_text},
    };
    for (const auto& [interpreter, text] : cases) {
        // The whole text is put together from the path as it was given: for /bin/sh it begins
        // "COMSPEC=/bin/sh is a shell". For a link it names the link and not its target, so that
        // it matches what was set.
        const auto expected =
            text ? std::optional<std::string>("COMSPEC=" + interpreter + *text) : std::nullopt;
        EXPECT_EQ(system_.unfit_interpreter(interpreter, InterpreterChoice::sysop), expected)
            << interpreter;
        // The project's own is never taken for a shell, but it must still be a program.
        const auto own_expected = text == shell_text ? std::nullopt : expected;
        EXPECT_EQ(system_.unfit_interpreter(interpreter, InterpreterChoice::own), own_expected)
            << interpreter;
    }
}

TEST_F(PosixSystemTest, CommandInterpreterListedInEtcShellsIsAShell) {
    std::ifstream shells("/etc/shells");
    std::string line;
    std::optional<std::string> listed;
    while (std::getline(shells, line)) {
        // Comments and blank lines in /etc/shells need no handling of their own: neither makes an
        // absolute path, so the test below drops them.
        const fs::path candidate = line;
        const std::string base = candidate.filename().string();
        // One whose name alone would not give it away.
        if (candidate.is_absolute() && ::access(line.c_str(), X_OK) == 0 &&
            fs::is_regular_file(candidate) && base.find("sh") == std::string::npos) {
            listed = line;
            break;
        }
    }
    // Many systems list only programs with "sh" in their names. Those would be refused by name, so
    // they could not show that the list itself is read.
    if (!listed) {
        GTEST_SKIP() << "/etc/shells lists no program outside the known shells";
    }
    // The link's own name says nothing, so the refusal can come only from following it and finding
    // the target in the list.
    fs::create_symlink(*listed, path("interpreter"));
    EXPECT_EQ(system_.unfit_interpreter(path("interpreter"), InterpreterChoice::sysop),
              "COMSPEC=" + path("interpreter") +
                  " is a shell, which would take QuillBox's /C for a script and run no second "
                  "stage");
}

// --- paths -----------------------------------------------------------------------------------

TEST_F(PosixSystemTest, JoinsPaths) {
    // One slash stands between the parts whether or not the directory ends in one. An empty
    // directory is taken as the root, so "" and "srv" give "/srv" and not a relative path.
    const std::vector<std::tuple<std::string, std::string, std::string>> joins = {
        {"/srv/bbs", "NODE1", "/srv/bbs/NODE1"},
        {"/srv/bbs/", "NODE1", "/srv/bbs/NODE1"},
        {"/", "srv", "/srv"},
        {"", "srv", "/srv"},
        {"work", "FILE_ID.DIZ", "work/FILE_ID.DIZ"},
    };
    for (const auto& [directory, name, joined] : joins) {
        EXPECT_EQ(system_.join(directory, name), joined) << directory << " + " << name;
    }
}

TEST_F(PosixSystemTest, ListsTheNamesOfADirectory) {
    put("DOOR.SYS", "");
    fs::create_directory(root_ / "WORK");
    // A link that leads nowhere is still an entry of the directory and must be listed. The
    // expected names also show that "." and ".." are left out.
    fs::create_symlink("nowhere", root_ / "dangling");

    auto names = system_.list(root_.string());
    // A directory gives its names in no fixed order, so they are sorted before they are compared.
    std::sort(names.begin(), names.end());

    EXPECT_EQ(names, (std::vector<std::string>{"DOOR.SYS", "WORK", "dangling"}));
    EXPECT_EQ(failure_of([&] { system_.list(path("gone")); }),
              "cannot list " + path("gone") + ": No such file or directory");
}

TEST_F(PosixSystemTest, FactsDescribeTheEntryItself) {
    const std::string file = put("FILE_ID.DIZ", "12345");
    // The access time is left alone and the modification time gets a part below a second. The
    // expected number is both parts in nanoseconds: 1'700'000'000 seconds and 123'456'789
    // nanoseconds make 1'700'000'000'123'456'789.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const std::string read_only = put("READONLY.DIZ", "");
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read);
    const std::string group_writable = put("SHARED.DIZ", "");
    // Write permission for the group alone makes the file count as writable. The fact thus follows
    // the mode bits and not what the user running the tests could do, and holds for root as well.
    fs::permissions(group_writable, fs::perms::owner_read | fs::perms::group_write);
    fs::create_directory(path("NODE1"));
    fs::create_directory_symlink(path("NODE1"), path("LINK"));
    ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0600), 0);
    // A second name for the same file, which must have the same identity, while a link and the
    // directory it names must have two.
    fs::create_hard_link(file, path("SAME.DIZ"));

    const auto regular = system_.facts(file);
    EXPECT_EQ(regular.kind, EntryKind::regular);
    EXPECT_EQ(regular.size, 5U);
    EXPECT_EQ(regular.modified, 1'700'000'000'123'456'789);
    EXPECT_TRUE(regular.writable);
    EXPECT_FALSE(system_.facts(read_only).writable);
    EXPECT_TRUE(system_.facts(group_writable).writable);
    EXPECT_EQ(system_.facts(path("NODE1")).kind, EntryKind::directory);
    EXPECT_EQ(system_.facts(path("LINK")).kind, EntryKind::link);
    EXPECT_EQ(system_.facts(path("FIFO")).kind, EntryKind::other);
    EXPECT_EQ(system_.facts(path("missing")).kind, EntryKind::missing);
    // A missing directory on the way, and on the next line a plain file used as one, are both
    // answered as a missing entry and do not raise.
    EXPECT_EQ(system_.facts(path("missing/below")).kind, EntryKind::missing);
    EXPECT_EQ(system_.facts(file + "/below").kind, EntryKind::missing);

    EXPECT_EQ(system_.facts(path("SAME.DIZ")).identity, regular.identity);
    EXPECT_NE(system_.facts(read_only).identity, regular.identity);
    EXPECT_NE(system_.facts(path("LINK")).identity, system_.facts(path("NODE1")).identity);
}

// --- files -----------------------------------------------------------------------------------

TEST_F(PosixSystemTest, ReadsAtMostOneByteMoreThanTheLimit) {
    // At 196625 bytes the file is too long to rely on a single small read, and the odd 17 bytes at
    // the end make its last piece a short one.
    const std::string bytes(3 * 65536 + 17, 'x');
    const std::string file = put("DESC.SDI", bytes);
    // The one byte past the limit lets a caller tell a file that is too long from one that just
    // fits: limit 10 gives 11 bytes, while a limit of the exact size or more gives the whole file.
    // Limit 0 still gives one byte.
    for (const std::size_t limit :
         {std::size_t{0}, std::size_t{10}, bytes.size() - 1, bytes.size(), bytes.size() + 5}) {
        EXPECT_EQ(system_.read(file, limit), bytes.substr(0, limit + 1)) << limit;
    }
    EXPECT_EQ(system_.read(put("EMPTY", ""), 100), "");
}

TEST_F(PosixSystemTest, ReadRefusesWhatIsNotARegularFile) {
    put("DESC.SDI", "text");
    // What the link names is a regular file that can be read, so the refusal is for the link
    // itself.
    fs::create_symlink(path("DESC.SDI"), path("LINK.SDI"));
    fs::create_directory(path("DIR.SDI"));
    // A FIFO with no writer would block a reader that opened it in the ordinary way.
    ASSERT_EQ(::mkfifo(path("FIFO.SDI").c_str(), 0600), 0);
    const std::string unreadable = put("SECRET.SDI", "");
    fs::permissions(unreadable, fs::perms::none);

    for (const char* name : {"LINK.SDI", "DIR.SDI", "FIFO.SDI"}) {
        EXPECT_EQ(failure_of([&] { system_.read(path(name), 100); }),
                  path(name) + " is not a regular file");
    }
    EXPECT_EQ(failure_of([&] { system_.read(path("missing"), 100); }),
              "cannot open " + path("missing") + ": No such file or directory");
    // Root may open a file whatever its mode says, so this failure can be expected only of other
    // users.
    if (::geteuid() != 0) {
        EXPECT_EQ(failure_of([&] { system_.read(unreadable, 100); }),
                  "cannot open " + unreadable + ": Permission denied");
    }
}

TEST_F(PosixSystemTest, ReadIfRegularGivesNothingForWhatIsNoRegularFile) {
    const std::string bytes(65536 + 3, 'x');
    put("DESC.SDI", bytes);
    fs::create_symlink(path("DESC.SDI"), path("LINK.SDI"));
    fs::create_directory(path("DIR.SDI"));
    ASSERT_EQ(::mkfifo(path("FIFO.SDI").c_str(), 0600), 0);
    put("FILE", "");

    // The limit works as in read: 10 allows 11 bytes, and a limit of the full size gives every
    // byte.
    EXPECT_EQ(system_.read_if_regular(path("DESC.SDI"), 10), bytes.substr(0, 11));
    EXPECT_EQ(system_.read_if_regular(path("DESC.SDI"), bytes.size()), bytes);
    // A missing file, and a path that goes on below a plain file, raise in read but are an
    // ordinary answer here.
    for (const char* name : {"LINK.SDI", "DIR.SDI", "FIFO.SDI", "missing", "FILE/under"}) {
        EXPECT_EQ(system_.read_if_regular(path(name), 100), std::nullopt) << name;
    }
    const std::string unreadable = put("SECRET.SDI", "");
    fs::permissions(unreadable, fs::perms::none);
    // A regular file that may not be opened still raises. Nothing as an answer is kept for paths
    // where no regular file stands.
    if (::geteuid() != 0) {
        EXPECT_EQ(failure_of([&] { system_.read_if_regular(unreadable, 100); }),
                  "cannot open " + unreadable + ": Permission denied");
    }
}

TEST_F(PosixSystemTest, CreateMakesANewFileWithTheModeOfANewFileAndNeverReplaces) {
    {
        // A new file starts from 0666, and the mask 027 takes away the group's write bit and all
        // rights of others, which leaves 0640.
        const ScopedUmask mask(027);
        // The length is given because the text holds a zero byte, at which a plain C string would
        // end.
        system_.create(path("UPLOAD"), std::string("a\0b", 3));
        system_.create(path("LISTED"), "");
    }
    EXPECT_EQ(contents(path("UPLOAD")), std::string("a\0b", 3));
    EXPECT_EQ(mode_of(path("UPLOAD")), 0640U);
    EXPECT_EQ(contents(path("LISTED")), "");

    const std::string target = put("TARGET", "untouched");
    fs::create_symlink(target, path("LINK"));
    fs::create_directory(path("DIR"));
    // A file, a link and a directory in the name's place get the same refusal. The checks after
    // the loop show that neither the old file nor the link's target was written.
    for (const char* name : {"UPLOAD", "LINK", "DIR"}) {
        EXPECT_EQ(failure_of([&] { system_.create(path(name), "new"); }),
                  "cannot write " + path(name) + ": File exists")
            << name;
    }
    EXPECT_EQ(contents(path("UPLOAD")), std::string("a\0b", 3));
    EXPECT_EQ(contents(target), "untouched");
    EXPECT_EQ(failure_of([&] { system_.create(path("gone/UPLOAD"), "text"); }),
              "cannot write " + path("gone/UPLOAD") + ": No such file or directory");
}

TEST_F(PosixSystemTest, WriteReplacesWholeWithTheModeOfANewFile) {
    const std::string file = path("FILEAREA.DAT");
    {
        const ScopedUmask mask(022);
        system_.write(file, "first");
        EXPECT_EQ(mode_of(file), 0644U);
    }
    {
        // The umask is asked for once by each system: the program's does not change it.
        const ScopedUmask mask(077);
        // The system made with the test has already used the mask 022 above, so a second one is
        // needed to see 077. The replaced file takes the new mode 0600 and does not keep the 0644
        // of the old one.
        PosixSystem system({});
        system.write(file, std::string("second\0with a zero", 18));
        EXPECT_EQ(mode_of(file), 0600U);
    }
    EXPECT_EQ(contents(file), std::string("second\0with a zero", 18));
    // Only the final name is left after two writes, so nothing used on the way to replacing the
    // file whole stays in the directory.
    EXPECT_EQ(system_.list(root_.string()), (std::vector<std::string>{"FILEAREA.DAT"}));
}

TEST_F(PosixSystemTest, WriteReplacesALinkWithoutFollowingIt) {
    const std::string target = put("TARGET", "untouched");
    fs::create_symlink(target, path("DOOR.SYS"));

    system_.write(path("DOOR.SYS"), "copy");

    EXPECT_EQ(contents(target), "untouched");
    // The name is now a file of its own. Had the write gone through the link, the target would
    // hold "copy" and the link would still stand.
    EXPECT_FALSE(fs::is_symlink(path("DOOR.SYS")));
    EXPECT_EQ(contents(path("DOOR.SYS")), "copy");
}

TEST_F(PosixSystemTest, FailedWriteLeavesNothingBehind) {
    // A directory in the file's place makes the write fail late, when the new contents would take
    // the name. The listing below shows that they were not left under some other name.
    fs::create_directory(path("DOOR.SYS"));
    EXPECT_EQ(failure_of([&] { system_.write(path("DOOR.SYS"), "text"); }),
              "cannot write " + path("DOOR.SYS") + ": Is a directory");
    EXPECT_EQ(system_.list(root_.string()), (std::vector<std::string>{"DOOR.SYS"}));
    EXPECT_EQ(failure_of([&] { system_.write(path("gone/DOOR.SYS"), "text"); }),
              "cannot write " + path("gone/DOOR.SYS") + ": No such file or directory");
}

TEST_F(PosixSystemTest, CreateMakesANewFileOnlyWithTheModeOfANewFile) {
    const std::string file = path(".QBPLACE-FILEAREA.DAT");
    {
        const ScopedUmask mask(027);
        // The eight bytes are "new", a zero and "file". The check below would miss the second half
        // if the text were cut at the zero.
        system_.create(file, std::string("new\0file", 8));
    }
    EXPECT_EQ(mode_of(file), 0640U);
    EXPECT_EQ(contents(file), std::string("new\0file", 8));
    EXPECT_EQ(failure_of([&] { system_.create(file, "again"); }),
              "cannot write " + file + ": File exists");
    EXPECT_EQ(contents(file), std::string("new\0file", 8));

    // A link in the name's place is never followed: what it names stays as it was.
    const std::string target = put("TARGET", "untouched");
    fs::create_symlink(target, path(".QBPLACE-DESC.SDI"));
    EXPECT_EQ(failure_of([&] { system_.create(path(".QBPLACE-DESC.SDI"), "x"); }),
              "cannot write " + path(".QBPLACE-DESC.SDI") + ": File exists");
    EXPECT_EQ(contents(target), "untouched");
    EXPECT_EQ(failure_of([&] { system_.create(path("gone/DESC.SDI"), "x"); }),
              "cannot write " + path("gone/DESC.SDI") + ": No such file or directory");
    // The three are the file made first, the target and the link: the refused calls added nothing.
    EXPECT_EQ(system_.list(root_.string()).size(), 3U);
}

TEST_F(PosixSystemTest, RemovesFilesAndLinksButNoDirectory) {
    const std::string read_only = put("READONLY.DIZ", "");
    // On POSIX systems, removing a name needs write permission on the directory and not on the
    // file, so a read-only file must go without complaint.
    fs::permissions(read_only, fs::perms::owner_read);
    const std::string target = put("TARGET", "kept");
    fs::create_symlink(target, path("LINK"));
    fs::create_directory(path("NODE1"));

    EXPECT_TRUE(system_.remove(read_only));
    EXPECT_TRUE(system_.remove(path("LINK")));
    // Removing what is already gone is no failure but is reported as false, so a caller can tell
    // whether this call did it. A path below a plain file is treated the same way.
    EXPECT_FALSE(system_.remove(path("LINK")));
    EXPECT_FALSE(system_.remove(target + "/below"));
    EXPECT_EQ(failure_of([&] { system_.remove(path("NODE1")); }),
              "cannot remove " + path("NODE1") + ": it is a directory");

    auto names = system_.list(root_.string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"NODE1", "TARGET"}));
    EXPECT_EQ(contents(target), "kept");
}

TEST_F(PosixSystemTest, MakesAndRemovesPrivateDirectories) {
    // With no mask at all, the 0700 below can come only from the mode the call itself asks for.
    const ScopedUmask mask(0);
    system_.make_private_directory(path("KEPT"));
    EXPECT_EQ(mode_of(path("KEPT")), 0700U);
    EXPECT_EQ(failure_of([&] { system_.make_private_directory(path("KEPT")); }),
              "cannot make the directory " + path("KEPT") + ": File exists");
    // One file inside is enough to keep the directory: remove_directory takes empty ones only, and
    // the caller has to clear it first.
    put("KEPT/DESC.SDI", "");
    EXPECT_EQ(failure_of([&] { system_.remove_directory(path("KEPT")); }),
              "cannot remove the directory " + path("KEPT") + ": Directory not empty");
    fs::remove(path("KEPT/DESC.SDI"));
    system_.remove_directory(path("KEPT"));
    EXPECT_FALSE(fs::exists(path("KEPT")));
}

TEST_F(PosixSystemTest, RenamesADirectoryWithAllItHoldsButNeverOverAnother) {
    fs::create_directory(path("NODE1-1.NEW"));
    put("NODE1-1.NEW/UPLOAD", "C:\\FILES\\UPLOADS\\NEWGAME.ZIP\n");
    system_.rename(path("NODE1-1.NEW"), path("NODE1-1"));
    EXPECT_FALSE(fs::exists(path("NODE1-1.NEW")));
    EXPECT_EQ(contents(path("NODE1-1/UPLOAD")), "C:\\FILES\\UPLOADS\\NEWGAME.ZIP\n");

    // Not even over an empty one, which rename itself would replace.
    fs::create_directory(path("NODE1-2.NEW"));
    fs::create_directory(path("NODE1-2"));
    EXPECT_EQ(failure_of([&] { system_.rename(path("NODE1-2.NEW"), path("NODE1-2")); }),
              "cannot rename " + path("NODE1-2.NEW") + " to " + path("NODE1-2") + ": File exists");
    // After the refusal the source still stands under its old name, so nothing is lost and another
    // name can be tried.
    EXPECT_TRUE(fs::exists(path("NODE1-2.NEW")));
}

// --- locks -----------------------------------------------------------------------------------

TEST_F(PosixSystemTest, LockedFileAppendsAtTheEndAsItStandsNow) {
    const std::string list = path("FILES.BBS");
    // A wait of 0ms means one attempt. The file does not exist yet, so taking the lock also
    // creates it, and it reads as empty.
    const auto locked = system_.lock(list, 0ms);
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->read_all(), "");
    locked->append("GAME.ZIP  first\r\n");
    // Someone who ignores the lock writes meanwhile; the next line still goes after it.
    std::ofstream(list, std::ios::app) << "OTHER.ZIP outside\r\n";
    locked->append("NEXT.ZIP  second\r\n");

    const std::string expected = "GAME.ZIP  first\r\nOTHER.ZIP outside\r\nNEXT.ZIP  second\r\n";
    EXPECT_EQ(locked->read_all(), expected);
    EXPECT_EQ(contents(list), expected);
}

TEST_F(PosixSystemTest, AnAppendThatLetsGoFreesTheLockBeforeTheHolderIsDone) {
    const std::string list = path("FILES.BBS");
    // All three handles stay open to the end of the test, so each later lock can succeed only
    // because the append before it let go.
    const auto first = system_.lock(list, 0ms);
    ASSERT_NE(first, nullptr);
    first->append_and_let_go("GAME.ZIP  first\r\n");
    // The first holder still has the file open, but the next node may take the lock and sees
    // the line.
    const auto next = system_.lock(list, 0ms);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->read_all(), "GAME.ZIP  first\r\n");
    // Appending nothing still lets go of the lock, which gives a holder with no line to add a way
    // out.
    next->append_and_let_go("");
    const auto last = system_.lock(list, 0ms);
    ASSERT_NE(last, nullptr);
    last->append_and_let_go("NEXT.ZIP  second\r\n");
    EXPECT_EQ(contents(list), "GAME.ZIP  first\r\nNEXT.ZIP  second\r\n");
}

// Until the end of the scope, no file of this process may grow past the given size, as on a
// disk that fills up: a write across it is cut short, and the next one fails.
class ScopedFileSizeLimit {
  public:
    // Going over the limit sends SIGXFSZ, which would end the process. With the signal ignored,
    // the write fails with "File too large" instead, as the test below expects.
    explicit ScopedFileSizeLimit(rlim_t most) : signal_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard one stays as it was, which lets the destructor
        // raise the limit again without special rights.
        limit.rlim_cur = most;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        // The signal goes back to its old handling only after the limit is lifted, so no write can
        // meet the limit while the signal still kills.
        std::signal(SIGXFSZ, signal_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    // What handled SIGXFSZ before, as std::signal returned it.
    void (*signal_)(int);
};

// An append the disk takes only part of fails, and leaves no part of its line: a torn entry
// would stand in the list as one of its own, and would be read as listed already.
TEST_F(PosixSystemTest, AnAppendCutShortFailsAndLeavesNoPartOfItsLine) {
    const std::string list = put("FILES.BBS", "OLD.ZIP      Old game\r\n");
    const std::string entry = "NEWGAME.ZIP  Star Trader\r\n";
    auto locked = system_.lock(list, 0ms);
    ASSERT_NE(locked, nullptr);
    // Kept outside the scope so that it is compared only once the limit is gone. A failure message
    // written to a file under the limit could itself be cut short.
    std::optional<std::string> refusal;
    {
        // The list holds 23 bytes, so the limit is 33 and only the first 10 of the entry's 26
        // bytes fit: "NEWGAME.ZI". The append has to take these back before it raises.
        const ScopedFileSizeLimit full(contents(list).size() + 10);
        refusal = failure_of([&] { locked->append(entry); });
    }
    EXPECT_EQ(refusal, "cannot append to " + list + ": File too large");
    EXPECT_EQ(contents(list), "OLD.ZIP      Old game\r\n");

    // The same handle still works after the failure, and the line goes right after the old one
    // with no remains between them.
    locked->append(entry);
    EXPECT_EQ(contents(list), "OLD.ZIP      Old game\r\n" + entry);
}

TEST_F(PosixSystemTest, LockWaitsForTheHolderAndGivesUpAfterTheWait) {
    const std::string log = path("QUILLBOX.LOG");
    auto holder = system_.lock(log, 0ms);
    ASSERT_NE(holder, nullptr);

    const auto before = std::chrono::steady_clock::now();
    // The holder is in this same process, so the lock must keep out a second opening of the file
    // and not only other processes. Giving up yields a null pointer and does not raise.
    EXPECT_EQ(system_.lock(log, 100ms), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 100ms);

    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        // Destroying the handle is what lets go of the lock. It happens on another thread because
        // this one is by then waiting inside lock.
        holder.reset();
    });
    // The limit is far above the 100ms the holder takes, so a slow machine does not fail the test.
    // The thread is joined before the check, which ends its use of holder.
    const auto waited = system_.lock(log, 60s);
    release.join();
    EXPECT_NE(waited, nullptr);
}

// A program a run leaves behind inherits no lock: once this program lets go, the node (or the
// list) is free, whatever still runs.
TEST_F(PosixSystemTest, ALockLetGoIsTakenAgainOnTheFileItKeptOpen) {
    const std::string log = put("QUILLBOX.LOG", "");
    auto kept = system_.lock(log, 0ms);
    ASSERT_NE(kept, nullptr);
    // Lets go of the lock but keeps the file open, which is what makes lock_again possible later
    // without looking the name up anew.
    kept->let_go();
    {
        auto other = system_.lock(log, 0ms);
        ASSERT_NE(other, nullptr);
        // While the other handle holds the lock, lock_again waits its 50ms and answers false. It
        // does not raise, and the handle can be used for another try.
        EXPECT_FALSE(kept->lock_again(50ms));
        other->append_and_let_go("other node\n");
    }
    // Renamed away, as a rotation would: the file kept open is the one written.
    fs::rename(log, path("QUILLBOX.LOG.1"));
    ASSERT_TRUE(kept->lock_again(0ms));
    // Refused under the new name, which shows that the lock was taken on the renamed file and not
    // on a fresh one under the old name.
    EXPECT_EQ(system_.lock(path("QUILLBOX.LOG.1"), 0ms), nullptr);
    kept->append_and_let_go("this run\n");
    EXPECT_EQ(contents(path("QUILLBOX.LOG.1")), "other node\nthis run\n");
}

TEST_F(PosixSystemTest, ALockIsNotHeldByAProgramLeftRunning) {
    const std::string lock_path = path("NODE1.LCK");
    const std::string pid_file = path("background.pid");
    auto held = system_.lock(lock_path, 0ms);
    ASSERT_NE(held, nullptr);
    // The shell ends at once with 0 while its sleep runs on. The file for the process number is
    // passed as $0, so its path needs no quoting inside the script.
    EXPECT_EQ(system_.run_within(
                  {"/bin/sh", {"-c", "sleep 30 >/dev/null 2>&1 & echo $! >\"$0\"", pid_file}, {}},
                  long_enough),
              0);
    held.reset();
    // One attempt with no wait: it would be refused if the sleep had inherited the open file that
    // the lock belongs to.
    const auto again = system_.lock(lock_path, 0ms);
    std::ifstream pid_text(pid_file);
    pid_t background = 0;
    // The sleep is stopped before the result is checked, so it does not outlive the test even when
    // the check fails.
    if (pid_text >> background) {
        ::kill(background, SIGKILL);
    }
    EXPECT_NE(again, nullptr);
}

// File numbers repeat across file systems: the roots of /proc and /sys are both number 1, and
// are two files.
TEST_F(PosixSystemTest, AFilesIdentityIsItsDeviceAndItsNumberTogether) {
    struct stat proc_status {};
    struct stat sys_status {};
    ASSERT_EQ(::stat("/proc", &proc_status), 0);
    ASSERT_EQ(::stat("/sys", &sys_status), 0);
    // These two checks are the ground for the last one: the same file number on two devices. If a
    // system numbers the roots otherwise, the test stops here instead of proving nothing.
    ASSERT_EQ(proc_status.st_ino, sys_status.st_ino);
    ASSERT_NE(proc_status.st_dev, sys_status.st_dev);
    EXPECT_NE(system_.facts("/proc").identity, system_.facts("/sys").identity);
}

// A node's lock is the system's own: a stage killed while it holds it lets go of it as it dies,
// so the next one on the node waits for nothing.
TEST_F(PosixSystemTest, ALockOfAKilledHolderIsFreeAtOnce) {
    const std::string lock = path("NODE1.LCK");
    // The pipe tells the parent when the child has tried the lock. Without it the parent could ask
    // before the child holds anything.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    // The child reports with one byte whether it got the lock and then sleeps with it until it is
    // killed. It must not return from here, or it would run the rest of the tests as a second copy
    // of this program.
    if (holder == 0) {
        const auto held = system_.lock(lock, 0ms);
        const char byte = held ? 'y' : 'n';
        static_cast<void>(::write(ready[1], &byte, 1));
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child has written, so from here on the lock is known to be held or refused.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(byte, 'y');
    EXPECT_EQ(system_.lock(lock, 0ms), nullptr);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The child was killed and waited for just before, so it is certainly gone. No wait is allowed
    // here, and nothing but its death has let go of the lock.
    EXPECT_NE(system_.lock(lock, 0ms), nullptr);
}

TEST_F(PosixSystemTest, LockRefusesALink) {
    put("TARGET", "");
    fs::create_symlink(path("TARGET"), path("LINK.LOG"));
    // The target is an ordinary file that could be locked, so it is the link that is refused, and
    // with an exception, unlike a lock that is merely held.
    EXPECT_EQ(failure_of([&] { system_.lock(path("LINK.LOG"), 0ms); }),
              path("LINK.LOG") + " is not a regular file");
    EXPECT_EQ(failure_of([&] { system_.lock(path("gone/LIST"), 0ms); }),
              "cannot open " + path("gone/LIST") + ": No such file or directory");
}

// --- programs, time and console --------------------------------------------------------------

TEST_F(PosixSystemTest, ExitCodeOfAKilledProgramIsTheSignalPlus128) {
    // Set aside here as in the program; the started program gets SIGPIPE back.
    const auto old = std::signal(SIGPIPE, SIG_DFL);
    os::ignore_in_this_program(SIGPIPE);
    // If the program were started with SIGPIPE still ignored, the signal would do nothing and the
    // shell would end with 0. Where SIGPIPE is 13, as on Linux, the code is 141.
    EXPECT_EQ(system_.run_within({"/bin/sh", {"-c", "kill -PIPE $$"}, {}}, long_enough),
              128 + SIGPIPE);
    EXPECT_EQ(system_.run_within({"/bin/sh", {"-c", "kill -TERM $$"}, {}}, long_enough),
              128 + SIGTERM);
    std::signal(SIGPIPE, old);
}

TEST_F(PosixSystemTest, ProgramThatCannotStartRaises) {
    const std::string not_executable = put("quillbox", "#!/bin/sh\n");
    // The text is in two pieces because a hexadecimal escape takes every hex digit that follows,
    // and the E of ELF is one. The file starts like a Linux program but holds nothing that can be
    // run.
    const std::string no_format = put("garbage",
                                      "\x7f"
                                      "ELF garbage");
    fs::permissions(no_format, fs::perms::owner_all);
    EXPECT_EQ(failure_of([&] {
                  system_.run_within({path("missing"), {}, {}}, long_enough);
              }),
              "cannot start " + path("missing") + ": No such file or directory");
    EXPECT_EQ(failure_of([&] {
                  // A bare name is not searched for on the PATH here, although run_caught starts
                  // "sh" in just that way in the extraction tests.
                  system_.run_within({"sh", {"-c", "exit 0"}, {}}, long_enough);
              }),
              "cannot start sh: No such file or directory");
    EXPECT_EQ(failure_of([&] {
                  system_.run_within({no_format, {}, {}}, long_enough);
              }),
              "cannot start " + no_format + ": Exec format error");
    if (::geteuid() != 0) {
        EXPECT_EQ(failure_of([&] {
                      system_.run_within({not_executable, {}, {}}, long_enough);
                  }),
                  "cannot start " + not_executable + ": Permission denied");
    }
}

TEST_F(PosixSystemTest, LocalTimeIsIso8601WithTheOffset) {
    // In TZ the sign is the reverse of the usual one: -5:30 is five and a half hours ahead of UTC,
    // which is written +0530. The made-up zone gives a fixed offset that does not depend on
    // installed zone data.
    const ScopedVariable zone("TZ", "QBX-5:30");
    ::tzset();
    const std::string time = system_.local_time();
    ::tzset();
    // "9" stands for any digit.
    const std::string_view shape = "9999-99-99T99:99:99+0530";
    // The length is checked first, since the loop below indexes the time by positions of the
    // shape.
    ASSERT_EQ(time.size(), shape.size()) << time;
    for (std::size_t at = 0; at < shape.size(); ++at) {
        if (shape[at] == '9') {
            EXPECT_TRUE(time[at] >= '0' && time[at] <= '9') << time;
        } else {
            EXPECT_EQ(time[at], shape[at]) << time;
        }
    }
}

// Points a standard descriptor at a file, or closes it, for one test.
class ScopedRedirect {
  public:
    // The descriptor is duplicated before it is replaced, so the original can come back later.
    // With a file name, the file is made or emptied first; with none, the descriptor is simply
    // closed.
    ScopedRedirect(int descriptor, const std::optional<std::string>& file)
        : descriptor_(descriptor), saved_(::dup(descriptor)) {
        if (file) {
            const int opened = ::open(file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(opened, descriptor_);
            ::close(opened);
        } else {
            ::close(descriptor_);
        }
    }
    ~ScopedRedirect() {
        ::dup2(saved_, descriptor_);
        ::close(saved_);
    }
    ScopedRedirect(const ScopedRedirect&) = delete;
    ScopedRedirect& operator=(const ScopedRedirect&) = delete;

  private:
    // Must stay before saved_, as members are initialised in the order they are declared, the same
    // order the constructor uses.
    int descriptor_;
    int saved_;
};

TEST_F(PosixSystemTest, RunsAProgramWithItsArgumentsAndExitCode) {
    // "sh" becomes $0 and "two words" becomes $1. The 7 comes out only if the argument arrived as
    // one word and is the only one; otherwise a failed test ends the shell with 1.
    const std::string script = "test \"$1\" = 'two words' && test $# = 1 && exit 7";
    EXPECT_EQ(system_.run_within({"/bin/sh", {"-c", script, "sh", "two words"}, {}}, long_enough),
              7);
}

TEST_F(PosixSystemTest, RunGivesTheEnvironmentWithTheVariablesReplaced) {
    const ScopedVariable replaced("QUILLBOX_TEST_REPLACED", "old");
    const ScopedVariable inherited("QUILLBOX_TEST_INHERITED", "inherited");
    {
        // env itself, not a shell, which would make one variable of two of the same name.
        const ScopedRedirect out(STDOUT_FILENO, path("environment"));
        EXPECT_EQ(system_.run_within(
                      {"/usr/bin/env",
                       {},
                       {{"QUILLBOX_TEST_REPLACED", "new"}, {"QUILLBOX_TEST_ADDED", "a b"}}},
                      long_enough),
                  0);
    }
    std::istringstream lines(contents(path("environment")));
    std::vector<std::string> ours;
    for (std::string line; std::getline(lines, line);) {
        // Keeps only the variables of this test, as the rest of the environment differs from
        // machine to machine.
        if (line.starts_with("QUILLBOX_TEST_")) {
            ours.push_back(line);
        }
    }
    std::sort(ours.begin(), ours.end());
    // The list is exact, so a leftover QUILLBOX_TEST_REPLACED=old beside the new value would show
    // up as a fourth entry.
    EXPECT_EQ(ours, (std::vector<std::string>{"QUILLBOX_TEST_ADDED=a b",
                                              "QUILLBOX_TEST_INHERITED=inherited",
                                              "QUILLBOX_TEST_REPLACED=new"}));
}

TEST_F(PosixSystemTest, PrintsToTheStandardDescriptorsAndIgnoresAClosedOne) {
    const std::string big(200000, 'y');
    {
        const ScopedRedirect out(STDOUT_FILENO, path("out"));
        const ScopedRedirect error(STDERR_FILENO, path("error"));
        system_.print("listed\n");
        // A large text after a small one must arrive whole and behind it, even if it takes more
        // than one write.
        system_.print(big);
        system_.print_error("exit=0\n");
    }
    EXPECT_EQ(contents(path("out")), "listed\n" + big);
    EXPECT_EQ(contents(path("error")), "exit=0\n");

    // Nothing is open as standard error here, so the write cannot succeed, and the system is
    // expected to let that pass. The descriptor comes back at the end of the test.
    const ScopedRedirect closed(STDERR_FILENO, std::nullopt);
    EXPECT_NO_THROW(system_.print_error("nobody reads this\n"));
}

TEST_F(PosixSystemTest, PrintToAReaderThatWentAwayIsIgnored) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    // The reading end is already closed, so the pipe is reopened through its /proc entry to let
    // ScopedRedirect treat it like any file.
    const std::string pipe_path = "/proc/self/fd/" + std::to_string(ends[1]);
    // Writing to a pipe without a reader sends SIGPIPE, which would end the test program. Ignored,
    // it leaves the write to fail, and print has to swallow that failure.
    const auto old = std::signal(SIGPIPE, SIG_IGN);
    {
        const ScopedRedirect out(STDOUT_FILENO, pipe_path);
        EXPECT_NO_THROW(system_.print("nobody reads this either\n"));
    }
    std::signal(SIGPIPE, old);
    ::close(ends[1]);
}

// Past its time limit the program is stopped with everything it started, even what went to
// the background, and the board gets its answer at once.
TEST_F(PosixSystemTest, AProgramPastItsTimeLimitIsStoppedWithAllItStarted) {
    // A program that ends in time gives its own exit code, so the missing code below stands for
    // the time limit alone.
    EXPECT_EQ(system_.run_within({"/bin/sh", {"-c", "exit 3"}, {}}, std::chrono::seconds(30)), 3);

    const std::string pid_file = path("background.pid");
    const auto started = std::chrono::steady_clock::now();
    const std::optional<int> code =
        system_.run_within({"/bin/sh", {"-c", "sleep 60 & echo $! >\"$0\"; wait", pid_file}, {}},
                           std::chrono::seconds(1));
    EXPECT_FALSE(code);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    std::ifstream pid_text(pid_file);
    pid_t background = 0;
    ASSERT_TRUE(pid_text >> background);
    // Once reaped by whoever inherits it, the background sleep is gone.
    bool gone = false;
    for (int tries = 0; tries < 200 && !gone; ++tries) {
        // Signal 0 delivers nothing and only asks whether the process exists. A dead one still
        // answers until it is reaped, so the loop allows up to 200 tries of 10ms, about two
        // seconds.
        gone = ::kill(background, 0) != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

// QuillBox's words reach the console as they always did, and a copy of them the log line.
TEST_F(PosixSystemTest, ACopiedConsoleStillGoesOutByteForByteAndTheCopyKeepsItsEnd) {
    // Three times what a copy may hold, so the opening words are pushed out and the copy must
    // consist of the last console_copy_limit bytes, all of them "y".
    const std::string big(3 * console_copy_limit, 'y');
    const std::string script =
        "printf 'Unable to open\\r\\n'; "
        "head -c " +
        std::to_string(big.size()) + " /dev/zero | tr '\\0' y; exit 2";
    std::string copy;
    std::string short_copy;
    std::optional<int> code;
    std::optional<int> short_code;
    {
        const ScopedRedirect out(STDOUT_FILENO, path("out"));
        const ScopedRedirect error(STDERR_FILENO, path("error"));
        code = system_.run_within({"/bin/sh", {"-c", script}, {}, &copy}, long_enough);
    }
    {
        const ScopedRedirect out(STDOUT_FILENO, path("short out"));
        const ScopedRedirect error(STDERR_FILENO, path("short error"));
        // One line goes to each stream. They must come out on their own descriptors, while the
        // copy holds both, in the order they were written.
        short_code = system_.run_within(
            {"/bin/sh", {"-c", "echo one; echo two >&2"}, {}, &short_copy}, long_enough);
    }
    EXPECT_EQ(code, 2);
    EXPECT_EQ(contents(path("out")), "Unable to open\r\n" + big);
    EXPECT_EQ(contents(path("error")), "");
    // The first line printed is missing here, though it did reach the console file above: the
    // limit cuts the copy and not the output.
    EXPECT_EQ(copy, big.substr(0, console_copy_limit));
    EXPECT_EQ(short_code, 0);
    EXPECT_EQ(contents(path("short out")), "one\n");
    EXPECT_EQ(contents(path("short error")), "two\n");
    EXPECT_EQ(short_copy, "one\ntwo\n");
}

// A program left running in the background holds the pipe open; neither its ending parent
// nor the time limit waits for it.
TEST_F(PosixSystemTest, ACopiedConsoleHeldOpenByWhatTheProgramLeftRunningHoldsNothing) {
    const std::string pid_file = path("background.pid");
    std::string left_copy;
    std::string stuck_copy;
    std::optional<int> left_code;
    std::optional<int> stuck_code;
    std::chrono::steady_clock::duration left_took{};
    std::chrono::steady_clock::duration stuck_took{};
    {
        const ScopedRedirect out(STDOUT_FILENO, path("out"));
        auto started = std::chrono::steady_clock::now();
        // The shell ends with 4 at once, but its sleep keeps the pipe open for 30 seconds. Waiting
        // for the pipe to close would run into the 20 second limit and lose both the code and the
        // quick answer.
        left_code =
            system_.run_within({"/bin/sh",
                                {"-c", "echo said; sleep 30 & echo $! >\"$0\"; exit 4", pid_file},
                                {},
                                &left_copy},
                               std::chrono::seconds(20));
        left_took = std::chrono::steady_clock::now() - started;
        started = std::chrono::steady_clock::now();
        // Here the shell itself stays for 30 seconds and only the limit of one second ends it.
        // What it printed before that must still be in the copy.
        stuck_code = system_.run_within(
            {"/bin/sh", {"-c", "echo before; sleep 30 & sleep 30"}, {}, &stuck_copy},
            std::chrono::seconds(1));
        stuck_took = std::chrono::steady_clock::now() - started;
    }
    std::ifstream pid_text(pid_file);
    pid_t background = 0;
    // The first sleep was left running on purpose, as its parent ended in time, so the test stops
    // it here.
    if (pid_text >> background) {
        ::kill(background, SIGKILL);
    }
    EXPECT_EQ(left_code, 4);
    // Ten seconds lies well under the 30 of the sleeps, so passing means that neither run waited
    // for them, with room to spare on a slow machine.
    EXPECT_LT(left_took, std::chrono::seconds(10));
    EXPECT_EQ(left_copy, "said\n");
    EXPECT_FALSE(stuck_code);
    EXPECT_LT(stuck_took, std::chrono::seconds(10));
    EXPECT_EQ(stuck_copy, "before\n");
}

}  // namespace
}  // namespace quillbox::stages
