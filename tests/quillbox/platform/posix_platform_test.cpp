/*
 * Runs PosixPlatform against real files, processes and descriptors. Each fixture test gets a fresh
 * temporary directory with the drive, which QUILLBOX_DRIVE names, and a directory outside it.
 * Tests mostly set up files with std::filesystem, act through the platform, and then look at the
 * disk directly, so the platform's own reading is not the only witness to its writing. Environment
 * and standard output belong to the whole process, so tests change them for one scope and put them
 * back. Interpreter tests start small shell scripts that leave their findings in a file.
 */
#include "quillbox/platform/posix/posix_platform.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "quillbox/errors/raised_error.hpp"
#include "support/raised_code.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Sets an environment variable for one scope and puts the previous state back afterwards.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // The old value is copied before setenv runs, because the string getenv points to may
            // not survive the change.
            saved_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was not set before is removed again, not left behind as an empty one.
    ~ScopedVariable() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, at the end of another scope.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> saved_;
};

// Points standard output at another descriptor until the end of the scope.
class ScopedStdout {
  public:
    // After dup2 standard output is a descriptor of its own for the target, so the caller may
    // close the target at once.
    explicit ScopedStdout(int target) : saved_(::dup(STDOUT_FILENO)) {
        ::dup2(target, STDOUT_FILENO);
    }
    // Putting the saved descriptor back also closes the redirected one. For a pipe whose other
    // write end is already closed, this is what lets a reader see the end.
    ~ScopedStdout() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    ScopedStdout(const ScopedStdout&) = delete;
    ScopedStdout& operator=(const ScopedStdout&) = delete;

  private:
    int saved_;
};

// Reads in binary mode until the stream ends, without asking for a size, so it also works for
// files under /proc. A file that cannot be opened gives an empty string.
std::string file_content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> listing(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is not specified, so the names are sorted, by byte value, to be comparable
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// An array and not a literal, because argv takes pointers to writable characters.
char program_name[] = "quillbox";

// Selects what attempt does with a path, so that tables of cases can name the operation.
enum class Operation { read, write, remove };

class PosixPlatformTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillbox-platform-XXXXXX").string();
        // mkdtemp writes the directory's final name over the X characters, so the pattern has to
        // be a writable string and is used as the sandbox path only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        sandbox_ = pattern;
        drive_ = sandbox_ / "drive";
        outside_ = sandbox_ / "outside";
        fs::create_directory(drive_);
        fs::create_directory(outside_);
        drive_variable_.emplace("QUILLBOX_DRIVE", drive_.string());
        platform_.emplace(1, argv_);
    }

    void TearDown() override {
        // The platform may still hold directories of the drive open, so it goes before the
        // variable is restored and the sandbox is deleted.
        platform_.reset();
        drive_variable_.reset();
        fs::remove_all(sandbox_);
    }

    // The argument must be relative: joining an absolute path would replace the drive instead of
    // going below it.
    fs::path at(const std::string& relative) const { return drive_ / relative; }

    static void put_file(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the content is in
        // the file before the caller goes on.
        std::ofstream(path, std::ios::binary) << content;
    }

    void make_file(const std::string& relative, const std::string& content) const {
        put_file(at(relative), content);
    }

    std::string read_through_platform(const DosPath& path) {
        const FileHandle handle = platform_->open(path, OpenMode::read);
        std::string content;
        // A buffer shorter than the files makes every read after the first a partial one.
        char buffer[7];
        // A count of 0 means the end of the file and stops the loop. A file of 22 bytes takes at
        // least four reads before that.
        while (const std::size_t count = platform_->read(handle, buffer, sizeof buffer)) {
            content.append(buffer, count);
        }
        platform_->close(handle);
        return content;
    }

    void write_through_platform(const DosPath& path, std::string_view bytes) {
        const FileHandle handle = platform_->open(path, OpenMode::write);
        platform_->write(handle, bytes);
        platform_->close(handle);
    }

    // Gives the code the operation raised, or 0 if it raised none. Reading and writing open the
    // file and close it again without moving any data, so a write attempt that succeeds still
    // creates or empties the file.
    ErrorCode attempt(Operation operation, const DosPath& path) {
        return testing::code_raised_by([&] {
            switch (operation) {
                case Operation::read:
                    platform_->close(platform_->open(path, OpenMode::read));
                    break;
                case Operation::write:
                    platform_->close(platform_->open(path, OpenMode::write));
                    break;
                case Operation::remove:
                    platform_->remove(path);
                    break;
            }
        });
    }

    // A stand-in interpreter that records its arguments, working directory and one variable
    // from its environment.
    void make_recorder(const std::string& relative) const {
        // The record has a line each for the argument count, the first and second argument, the
        // directory and the variable. The arguments stand in double quotes, so the shell prints
        // them without splitting or expanding them again, and pwd -P gives the directory free of
        // links.
        make_file(relative,
                  "#!/bin/sh\n{ printf '%s\\n' \"$#\" \"$1\" \"$2\"; pwd -P; "
                  "printf '%s\\n' \"$QUILLBOX_PROBE\"; } > '" +
                      at("record.txt").string() + "'\n");
        // Without an execute bit the script could not be started directly as a program.
        fs::permissions(at(relative), fs::perms(0755));
    }

    // The platform keeps the arguments it is given, so they live as long as it does.
    char* argv_[2] = {program_name, nullptr};
    fs::path sandbox_;
    fs::path drive_;
    // Next to the drive, so a link to it leads out of the drive.
    fs::path outside_;
    // Declared before platform_, so that the platform also goes first if the members are destroyed
    // without a reset.
    std::optional<ScopedVariable> drive_variable_;
    std::optional<PosixPlatform> platform_;
};

// Three directories deep, so each use has to find every one of them before it reaches the file.
const DosPath door_sys{{"WC30", "WCWORK", "NODE3", "DOOR.SYS"}};

TEST_F(PosixPlatformTest, WriteThenReadRoundTripsAndRewritingTruncates) {
    fs::create_directories(at("WC30/WCWORK/NODE3"));
    // The s suffix keeps the bytes behind the NUL, which a plain literal turned into a string
    // would lose. The text is also longer than the "x" written later, so a missing truncation
    // would show.
    const std::string first = "COM1:\r\n19200\r\n\x1a\0binary"s;

    write_through_platform(door_sys, first);
    EXPECT_EQ(file_content(at("WC30/WCWORK/NODE3/DOOR.SYS")), first);
    EXPECT_EQ(read_through_platform(door_sys), first);

    write_through_platform(door_sys, "x");
    EXPECT_EQ(read_through_platform(door_sys), "x");
}

TEST_F(PosixPlatformTest, NamesMatchExistingEntriesIgnoringCase) {
    make_file("wc30/WcWork/node3/door.sys", "old");

    EXPECT_EQ(read_through_platform(door_sys), "old");
    write_through_platform(door_sys, "new");

    EXPECT_EQ(file_content(at("wc30/WcWork/node3/door.sys")), "new");
    // One entry at the top and one at the bottom show that the write went into the existing file
    // and made no second tree in the asked spelling.
    EXPECT_EQ(listing(drive_), std::vector<std::string>{"wc30"});
    EXPECT_EQ(listing(at("wc30/WcWork/node3")), std::vector<std::string>{"door.sys"});
}

TEST_F(PosixPlatformTest, ExactSpellingWinsElseFirstInByteOrder) {
    // Created so that the byte-order first entry is neither the oldest nor the newest.
    make_file("dOOR.SYS", "dOOR.SYS");
    make_file("Door.sys", "Door.sys");
    make_file("door.sys", "door.sys");

    // In byte order D comes before d, and O before o, so the entries sort as Door.sys, dOOR.SYS,
    // door.sys. DOOR.SYS and DoOr.SyS have no exact match and get the first of these; the other
    // two names are there as spelled.
    const struct {
        const char* asked;
        const char* opened;
    } cases[] = {
        {"DOOR.SYS", "Door.sys"},
        {"DoOr.SyS", "Door.sys"},
        {"door.sys", "door.sys"},
        {"dOOR.SYS", "dOOR.SYS"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_through_platform(DosPath{{c.asked}}), c.opened) << c.asked;
    }
}

TEST_F(PosixPlatformTest, MissingNamesReportFileOrPathNotFound) {
    make_file("WC30/DOOR.SYS", "x");

    // A missing last name gives file_not_found, a missing directory path_not_found, except when
    // deleting. DOOR.SYS followed by X uses a file as a directory, which counts as a missing
    // directory.
    const struct {
        DosPath path;
        Operation operation;
        ErrorCode code;
    } cases[] = {
        {DosPath{{"WC30", "NONE.SYS"}}, Operation::read, error_code::file_not_found},
        {DosPath{{"WC30", "NONE.SYS"}}, Operation::remove, error_code::file_not_found},
        {DosPath{{"NOPE", "DOOR.SYS"}}, Operation::read, error_code::path_not_found},
        {DosPath{{"NOPE", "DOOR.SYS"}}, Operation::write, error_code::path_not_found},
        // Deleting names a missing directory like a missing file.
        {DosPath{{"NOPE", "DOOR.SYS"}}, Operation::remove, error_code::file_not_found},
        {DosPath{{"WC30", "DOOR.SYS", "X"}}, Operation::read, error_code::path_not_found},
        {DosPath{{"WC30", "DOOR.SYS", "X"}}, Operation::write, error_code::path_not_found},
        {DosPath{{"WC30", "DOOR.SYS", "X"}}, Operation::remove, error_code::file_not_found},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(attempt(c.operation, c.path), c.code)
            << c.path.names[0] << '\\' << c.path.names[1] << " operation "
            << static_cast<int>(c.operation);
    }
    // The refused writes must not have created NOPE or any file on the way.
    EXPECT_EQ(listing(drive_), std::vector<std::string>{"WC30"});
    EXPECT_EQ(listing(at("WC30")), std::vector<std::string>{"DOOR.SYS"});
}

TEST_F(PosixPlatformTest, ReadOnlyFileCanBeReadButNotWrittenOrRemoved) {
    // Spelled as on disk, found ignoring case, and below a directory found ignoring case.
    const struct {
        const char* on_disk;
        DosPath asked;
    } cases[] = {
        {"RO.TXT", DosPath{{"RO.TXT"}}},
        {"ro.txt", DosPath{{"RO.TXT"}}},
        {"work/Ro.Txt", DosPath{{"WORK", "RO.TXT"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.on_disk);
        make_file(c.on_disk, "keep");
        // These bits alone do not give the expected refusals: root may write the file anyway, and
        // POSIX decides a removal by the directory's permissions, not the file's. The platform has
        // to look at the mode itself.
        fs::permissions(at(c.on_disk), fs::perms(0444));

        EXPECT_EQ(read_through_platform(c.asked), "keep");
        EXPECT_EQ(attempt(Operation::write, c.asked), error_code::path_file_access_error);
        EXPECT_EQ(attempt(Operation::remove, c.asked), error_code::path_file_access_error);
        EXPECT_EQ(file_content(at(c.on_disk)), "keep");
        // A leftover RO.TXT would be an exact match in the next case and hide the lookup that
        // ignores case.
        fs::remove(at(c.on_disk));
    }
}

TEST_F(PosixPlatformTest, AnyWriteBitKeepsAFileWritable) {
    // For any other owner the system itself refuses the open, so the platform's rule could not be
    // seen.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may write a file whose owner lacks the write bit";
    }
    make_file("SHARED.TXT", "old");
    // Mode 0442 gives write permission to others only. One write bit anywhere is enough for the
    // platform not to treat the file as read-only.
    fs::permissions(at("SHARED.TXT"), fs::perms(0442));
    const DosPath path{{"SHARED.TXT"}};

    write_through_platform(path, "new");
    EXPECT_EQ(file_content(at("SHARED.TXT")), "new");
    platform_->remove(path);
    EXPECT_FALSE(fs::exists(at("SHARED.TXT")));
}

TEST_F(PosixPlatformTest, DirectoryIsRefusedAsAWorkFile) {
    fs::create_directory(at("NODE3"));

    // The path without names stands for the drive itself, which is refused like any other
    // directory.
    for (const DosPath& path : {DosPath{{"node3"}}, DosPath{}}) {
        for (const Operation operation : {Operation::read, Operation::write, Operation::remove}) {
            EXPECT_EQ(attempt(operation, path), error_code::path_file_access_error)
                << path.names.size() << " names, operation " << static_cast<int>(operation);
        }
    }
    EXPECT_TRUE(fs::is_directory(at("NODE3")));
}

TEST_F(PosixPlatformTest, SymbolicLinksAreNeverWrittenThroughAndRemovedThemselves) {
    fs::create_symlink(at("TARGET.TXT"), at("DANGLING.TXT"));
    make_file("REAL.TXT", "real");
    fs::create_symlink("REAL.TXT", at("ALIAS.TXT"));

    EXPECT_EQ(attempt(Operation::write, DosPath{{"DANGLING.TXT"}}),
              error_code::path_file_access_error);
    EXPECT_EQ(attempt(Operation::write, DosPath{{"ALIAS.TXT"}}),
              error_code::path_file_access_error);
    // Opening a dangling link with creation allowed would make its target, so the target's absence
    // shows that the link was not followed.
    EXPECT_FALSE(fs::exists(at("TARGET.TXT")));
    EXPECT_EQ(file_content(at("REAL.TXT")), "real");

    // Removal takes away the link itself, so it works even where there is no target.
    platform_->remove(DosPath{{"DANGLING.TXT"}});
    platform_->remove(DosPath{{"ALIAS.TXT"}});
    EXPECT_EQ(listing(drive_), std::vector<std::string>{"REAL.TXT"});
    EXPECT_EQ(file_content(at("REAL.TXT")), "real");
}

TEST_F(PosixPlatformTest, WorkFileThatIsALinkIsNeitherReadNorWritten) {
    put_file(outside_ / "SECRET.TXT", "secret");
    make_file("NODE3/REAL.TXT", "real");
    fs::create_symlink(outside_ / "SECRET.TXT", at("NODE3/FILE_ID.DIZ"));
    // Relative, and in lower case so that it is found ignoring case.
    fs::create_symlink("../../outside/SECRET.TXT", at("NODE3/desc.sdi"));
    // Written through, this link would create MISSING.TXT, which the listing of the outside
    // directory would show.
    fs::create_symlink(outside_ / "MISSING.TXT", at("NODE3/DANGLING.TXT"));
    // Even a link that stays inside the drive is no work file.
    fs::create_symlink("REAL.TXT", at("NODE3/ALIAS.TXT"));

    for (const char* name : {"FILE_ID.DIZ", "DESC.SDI", "DANGLING.TXT", "ALIAS.TXT"}) {
        const DosPath path{{"NODE3", name}};
        // The same code is expected for links inside and outside the drive and for one without a
        // target, so the refusal depends on the entry being a link, not on where it leads.
        EXPECT_EQ(testing::code_raised_by([&] { read_through_platform(path); }),
                  error_code::path_file_access_error)
            << name;
        EXPECT_EQ(attempt(Operation::write, path), error_code::path_file_access_error) << name;
    }
    EXPECT_EQ(listing(outside_), std::vector<std::string>{"SECRET.TXT"});
    EXPECT_EQ(file_content(outside_ / "SECRET.TXT"), "secret");
    EXPECT_EQ(file_content(at("NODE3/REAL.TXT")), "real");
}

TEST_F(PosixPlatformTest, DirectoryOnTheWayThatIsALinkIsNotFollowed) {
    put_file(outside_ / "NODE3" / "DOOR.SYS", "outside");
    make_file("WC30/HELD/DOOR.SYS", "inside");
    fs::create_directories(at("WC30/WCWORK"));
    fs::create_symlink(outside_ / "NODE3", at("WC30/WCWORK/NODE3"));
    // The target is relative to WCWORK, so it means WC30/HELD, inside the drive. It is also in
    // lower case, so that NODE4 is found only by ignoring case.
    fs::create_symlink("../HELD", at("WC30/WCWORK/node4"));

    for (const char* node : {"NODE3", "NODE4"}) {
        const DosPath path{{"WC30", "WCWORK", node, "DOOR.SYS"}};
        EXPECT_EQ(testing::code_raised_by([&] { read_through_platform(path); }),
                  error_code::path_not_found)
            << node;
        EXPECT_EQ(attempt(Operation::write, path), error_code::path_not_found) << node;
        // Deleting names a directory it cannot walk through like a missing file.
        EXPECT_EQ(attempt(Operation::remove, path), error_code::file_not_found) << node;
    }
    EXPECT_EQ(file_content(outside_ / "NODE3" / "DOOR.SYS"), "outside");
    EXPECT_EQ(file_content(at("WC30/HELD/DOOR.SYS")), "inside");
    // The contents above rule out a write through the links; the listings also rule out files
    // added or removed there.
    EXPECT_EQ(listing(outside_ / "NODE3"), std::vector<std::string>{"DOOR.SYS"});
    EXPECT_EQ(listing(at("WC30/HELD")), std::vector<std::string>{"DOOR.SYS"});
}

TEST_F(PosixPlatformTest, RemovingALinkLeavesWhatItPointsTo) {
    put_file(outside_ / "SECRET.TXT", "secret");
    put_file(outside_ / "RO.TXT", "read-only");
    fs::permissions(outside_ / "RO.TXT", fs::perms(0444));
    put_file(outside_ / "DIR" / "KEPT.TXT", "kept");
    fs::create_directory(at("NODE3"));
    fs::create_symlink(outside_ / "SECRET.TXT", at("NODE3/FILE_ID.DIZ"));
    // Spelled as asked and in another case, so that either lookup would meet the read-only
    // target if it followed the link.
    fs::create_symlink(outside_ / "RO.TXT", at("NODE3/FILEAREA.DAT"));
    fs::create_symlink(outside_ / "RO.TXT", at("NODE3/desc.sdi"));
    // A link to a directory can be removed like any other link, although a real directory is
    // refused.
    fs::create_symlink(outside_ / "DIR", at("NODE3/QUILLBOX.TMP"));

    for (const char* name : {"FILE_ID.DIZ", "FILEAREA.DAT", "DESC.SDI", "QUILLBOX.TMP"}) {
        // The code 0 means that nothing was raised, so the link to the read-only file went without
        // a refusal.
        EXPECT_EQ(attempt(Operation::remove, DosPath{{"NODE3", name}}), 0) << name;
    }
    EXPECT_TRUE(fs::is_empty(at("NODE3")));
    EXPECT_EQ(listing(outside_), (std::vector<std::string>{"DIR", "RO.TXT", "SECRET.TXT"}));
    EXPECT_EQ(file_content(outside_ / "SECRET.TXT"), "secret");
    EXPECT_EQ(file_content(outside_ / "RO.TXT"), "read-only");
    EXPECT_EQ(file_content(outside_ / "DIR" / "KEPT.TXT"), "kept");
}

// QUILLBOX_DRIVE is where the walk starts, so it is the one place a link is followed.
TEST_F(PosixPlatformTest, DriveMayItselfBeALink) {
    make_file("DOOR.SYS", "door");
    fs::create_symlink(drive_, sandbox_ / "drive-link");

    // With a trailing slash the path names the directory behind the link, so both spellings have
    // to lead to the same drive.
    for (const fs::path& drive : {sandbox_ / "drive-link", sandbox_ / "drive-link/"}) {
        // This replaces the fixture's value for one round. The platform already exists, so it has
        // to read the variable when an operation runs.
        const ScopedVariable linked("QUILLBOX_DRIVE", drive.string());
        EXPECT_EQ(read_through_platform(DosPath{{"door.sys"}}), "door") << drive;
        write_through_platform(DosPath{{"NEW.TMP"}}, "new");
        // Removing the file again leaves the drive as it was for the next spelling and for the
        // listing at the end.
        platform_->remove(DosPath{{"NEW.TMP"}});
    }
    EXPECT_EQ(listing(drive_), std::vector<std::string>{"DOOR.SYS"});
}

// Each operation walks its own way through the drive's directories, failing or not, and keeps
// nothing open behind it but the file it hands out.
TEST_F(PosixPlatformTest, EachPathFindsItsOwnDirectoriesAfterOthersWereWalked) {
    // The files share their last name, and two of them also share NODE3, so only the whole path
    // tells them apart.
    make_file("WC30/NODE3/A.TXT", "three");
    make_file("WC30/NODE4/A.TXT", "four");
    make_file("OTHER/NODE3/A.TXT", "other");
    const struct {
        DosPath path;
        const char* content;
    } cases[] = {
        {DosPath{{"WC30", "NODE3", "A.TXT"}}, "three"},
        {DosPath{{"WC30", "NODE4", "A.TXT"}}, "four"},
        {DosPath{{"OTHER", "NODE3", "A.TXT"}}, "other"},
        {DosPath{{"wc30", "node3", "a.txt"}}, "three"},
        {DosPath{{"WC30", "NODE3", "A.TXT"}}, "three"},
    };
    // The cases change directory from one to the next and come back, so a directory remembered
    // from an earlier path must not serve a different one.
    for (const auto& c : cases) {
        EXPECT_EQ(read_through_platform(c.path), c.content) << c.path.names[0] << c.path.names[1];
    }
    EXPECT_EQ(attempt(Operation::read, DosPath{{"WC30", "NODE5", "A.TXT"}}),
              error_code::path_not_found);
    // The failed walk to NODE5 must not spoil the next walk through the same WC30.
    EXPECT_EQ(read_through_platform(DosPath{{"WC30", "NODE4", "A.TXT"}}), "four");
}

TEST_F(PosixPlatformTest, OperationsHoldOnlyTheDirectoriesOnTheWay) {
    make_file("WC30/NODE3/DOOR.SYS", "door");
    make_file("WC30/NODE3/RO.TXT", "ro");
    fs::permissions(at("WC30/NODE3/RO.TXT"), fs::perms(0444));
    fs::create_symlink(outside_, at("WC30/LINKED"));
    fs::create_symlink(outside_ / "X", at("WC30/NODE3/LINK.TXT"));
    fs::create_directory(at("WC30/NODE3/DIR"));
    // Each entry under /proc/self/fd is an open descriptor. Listing the directory opens one too,
    // but it does so on every count, so it cancels out in the comparisons.
    const auto open_descriptors = [] { return listing("/proc/self/fd").size(); };
    const std::size_t before = open_descriptors();

    // The cases cover a success of each kind as well as walks that stop at a missing name, a link,
    // a file used as a directory, a read-only file and a directory. NEW.TMP is written before it
    // is removed, so the order matters.
    const struct {
        DosPath path;
        Operation operation;
    } cases[] = {
        {DosPath{{"wc30", "node3", "door.sys"}}, Operation::read},
        {DosPath{{"WC30", "NODE3", "NEW.TMP"}}, Operation::write},
        {DosPath{{"WC30", "NODE3", "NEW.TMP"}}, Operation::remove},
        {DosPath{{"WC30", "NODE3", "NONE.SYS"}}, Operation::read},
        {DosPath{{"WC30", "NONE", "DOOR.SYS"}}, Operation::write},
        {DosPath{{"WC30", "LINKED", "DOOR.SYS"}}, Operation::read},
        {DosPath{{"WC30", "NODE3", "DOOR.SYS", "X"}}, Operation::remove},
        {DosPath{{"WC30", "NODE3", "LINK.TXT"}}, Operation::read},
        {DosPath{{"WC30", "NODE3", "LINK.TXT"}}, Operation::write},
        {DosPath{{"WC30", "NODE3", "RO.TXT"}}, Operation::write},
        {DosPath{{"WC30", "NODE3", "RO.TXT"}}, Operation::remove},
        {DosPath{{"WC30", "NODE3", "DIR"}}, Operation::read},
        {DosPath{{"WC30", "NODE3", "DIR"}}, Operation::remove},
    };
    for (const auto& c : cases) {
        // The code is ignored on purpose: only the descriptors left behind count here, and other
        // tests check the codes.
        attempt(c.operation, c.path);
    }
    // No COMMAND.COM on the drive: the interpreter's walk fails too.
    EXPECT_EQ(testing::code_raised_by([&] { platform_->run_interpreter(std::nullopt, "DIR"); }),
              error_code::illegal_function_call);

    // At most the drive, WC30 and NODE3 stay held for the run, however many files were used.
    EXPECT_LE(open_descriptors(), before + 3);
    // Destroying the platform has to give back what it still holds, so the count returns to its
    // start. The reset in TearDown then finds nothing to destroy.
    platform_.reset();
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(PosixPlatformTest, FifoIsRefusedWithoutWaitingForAPeer) {
    // A plain open of a FIFO waits until the other end is opened, which never happens here, so a
    // platform that waited would hang the test instead of returning a code.
    ASSERT_EQ(::mkfifo(at("PIPE").c_str(), 0666), 0);

    EXPECT_EQ(attempt(Operation::read, DosPath{{"PIPE"}}), error_code::path_file_access_error);
    EXPECT_EQ(attempt(Operation::write, DosPath{{"PIPE"}}), error_code::path_file_access_error);
}

// A socket cannot even be opened (ENXIO); it is still refused as what it is: no work file.
TEST_F(PosixPlatformTest, SocketIsRefusedAsAWorkFile) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string where = at("SOCKET").string();
    // The path must be shorter than the field, so that at least one zero of the cleared structure
    // stays behind it as its end.
    ASSERT_LT(where.size(), sizeof address.sun_path);
    where.copy(address.sun_path, where.size());
    // The result is kept so that the listener can be closed before a failed assertion leaves the
    // test. Closing does not remove the socket's entry on the drive, which is all the test needs.
    const int bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(listener);
    ASSERT_EQ(bound, 0);

    EXPECT_EQ(attempt(Operation::read, DosPath{{"SOCKET"}}), error_code::path_file_access_error);
    EXPECT_EQ(attempt(Operation::write, DosPath{{"socket"}}), error_code::path_file_access_error);
}

TEST_F(PosixPlatformTest, NewFileIsCreatedWithTheNameAsGiven) {
    fs::create_directory(at("work"));

    write_through_platform(DosPath{{"WORK", "NewFile.Txt"}}, "n");

    // An existing directory keeps its own spelling and is not created again as WORK; only the new
    // file takes the spelling it was asked for.
    EXPECT_EQ(listing(drive_), std::vector<std::string>{"work"});
    EXPECT_EQ(listing(at("work")), std::vector<std::string>{"NewFile.Txt"});
}

// The visitor is shown the process's own entries, where they stand.
TEST_F(PosixPlatformTest, EnvironmentIsTheProcessEntries) {
    // Set before the visit, because setenv may move the list that environ points to.
    const ScopedVariable probe("QUILLBOX_PROBE", "a=b c");
    const char* const* shown = nullptr;
    std::vector<std::string> entries;

    // The entries are copied while the visitor runs, and the pointer is kept to compare with
    // environ afterwards.
    platform_->visit_environment([&](const char* const* list) {
        shown = list;
        for (; *list != nullptr; ++list) {
            entries.emplace_back(*list);
        }
    });

    EXPECT_EQ(shown, environ);
    EXPECT_NE(std::find(entries.begin(), entries.end(), "QUILLBOX_PROBE=a=b c"), entries.end());
}

TEST(PosixPlatformCommandTail, JoinsArgumentsWithSingleBlanks) {
    // The blank in front of "padded" belongs to the argument and the joining blank is added to it,
    // so two blanks stand there in the result. The program name is never part of the tail.
    const struct {
        std::vector<std::string> arguments;
        std::string tail;
    } cases[] = {
        {{}, ""},
        {{"DOOR.SYS"}, "DOOR.SYS"},
        {{"/N:3", " padded", "last"}, "/N:3  padded last"},
    };
    for (const auto& c : cases) {
        // argv will point into these strings, so they are writable copies of the case's arguments,
        // and the vector must not change once the pointers are taken.
        std::vector<std::string> strings = c.arguments;
        std::vector<char*> argv{program_name};
        for (auto& s : strings) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        // The closing null pointer is not counted: with no arguments argv holds two pointers and
        // the count is 1.
        PosixPlatform platform(static_cast<int>(argv.size() - 1), argv.data());
        EXPECT_EQ(platform.command_tail(), c.tail);
    }
}

// Building the platform happens before any failure can be reported, so it copies nothing: the
// drive and the arguments are taken as they are when an operation asks for them.
TEST_F(PosixPlatformTest, BuildingThePlatformCopiesNeitherDriveNorArguments) {
    char word[] = "before";
    char* argv[] = {program_name, word, nullptr};
    PosixPlatform platform(2, argv);
    fs::create_directory(at("LATER"));
    // Set after the platform was built, so the file can land in LATER only if the drive is looked
    // up when it is opened.
    const ScopedVariable later_drive("QUILLBOX_DRIVE", at("LATER").string());
    // Changed after construction as well, so a tail copied earlier would still read "before".
    word[0] = 'B';

    platform.close(platform.open(DosPath{{"NEW.TMP"}}, OpenMode::write));

    EXPECT_EQ(listing(at("LATER")), std::vector<std::string>{"NEW.TMP"});
    EXPECT_EQ(platform.command_tail(), "Before");
}

TEST_F(PosixPlatformTest, InterpreterGetsSwitchAndCommandAsPlainArguments) {
    make_recorder("rec.sh");
    const ScopedVariable probe("QUILLBOX_PROBE", "inherited");
    // If a shell interpreted this text, it would create PWNED and split the rest at the semicolon
    // and the bar. The record must show it as one unchanged argument.
    const std::string command = "$(touch " + at("PWNED").string() + "); a|b";

    // The record is read straight after this call, so run_interpreter has to wait until the
    // program it started has ended.
    platform_->run_interpreter(at("rec.sh").string(), command);

    EXPECT_EQ(file_content(at("record.txt")),
              "2\n/C\n" + command + "\n" + fs::current_path().string() + "\ninherited\n");
    EXPECT_FALSE(fs::exists(at("PWNED")));
}

TEST_F(PosixPlatformTest, InterpreterDefaultsToCommandComOnTheDrive) {
    make_recorder("command.com");

    platform_->run_interpreter(std::nullopt, "DIR /W");

    // The file is found as command.com, ignoring case. The record ends in an empty line because
    // the variable it prints is not set here.
    EXPECT_EQ(file_content(at("record.txt")),
              "2\n/C\nDIR /W\n" + fs::current_path().string() + "\n\n");
}

// The default interpreter is looked up on the drive like any file there, so a link in its place
// is no interpreter, wherever it leads.
TEST_F(PosixPlatformTest, DefaultInterpreterThatIsALinkIsNotStarted) {
    make_recorder("rec.sh");
    // copy_file takes the permissions along, so the copy can be executed and a refusal cannot come
    // from a missing execute bit.
    fs::copy_file(at("rec.sh"), outside_ / "rec.sh");
    // The first target lies outside the drive; the second is relative and leads to the script next
    // to the link.
    for (const fs::path& target : {outside_ / "rec.sh", fs::path("rec.sh")}) {
        SCOPED_TRACE(target);
        fs::create_symlink(target, at("command.com"));

        EXPECT_EQ(testing::code_raised_by([&] { platform_->run_interpreter(std::nullopt, "DIR"); }),
                  error_code::illegal_function_call);
        EXPECT_FALSE(fs::exists(at("record.txt")));
        // The next round needs the name free, because create_symlink fails on an existing entry.
        fs::remove(at("command.com"));
    }
}

// The program ignores SIGPIPE for itself only; what it starts gets the default back.
TEST_F(PosixPlatformTest, InterpreterStartsWithSigpipeAtItsDefault) {
    const auto ignored_signals = [](const std::string& status) {
        const auto start = status.find("SigIgn:");
        // The label is 7 characters long, and stoull skips the blank space behind it before it
        // reads the mask as hexadecimal.
        return std::stoull(status.substr(start + 7), nullptr, 16);
    };
    // Signal n is bit n - 1 of the mask, so SIGPIPE, number 13, is 0x1000.
    const unsigned long long sigpipe_bit = 1ULL << (SIGPIPE - 1);
    // If the test process did not ignore the signal itself, the child would have nothing to reset
    // and the last check would prove nothing.
    ASSERT_NE(ignored_signals(file_content("/proc/self/status")) & sigpipe_bit, 0u);
    // $$ is the shell's own process number, so cat shows the mask of the interpreter and not that
    // of cat.
    make_file("probe.sh", "#!/bin/sh\ncat /proc/$$/status > '" + at("status.txt").string() + "'\n");
    fs::permissions(at("probe.sh"), fs::perms(0755));

    platform_->run_interpreter(at("probe.sh").string(), "DIR");

    EXPECT_EQ(ignored_signals(file_content(at("status.txt"))) & sigpipe_bit, 0u);
}

TEST_F(PosixPlatformTest, InterpreterThatCannotStartRaisesIllegalFunctionCall) {
    make_file("PLAIN.TXT", "not a program");
    fs::create_directory(at("DIR"));

    // No default on the drive, a path that leads nowhere, a file without an execute bit and a
    // directory fail for different reasons, but the caller gets the same code.
    const std::optional<std::string> comspecs[] = {
        std::nullopt, "", at("NOPE.EXE").string(), at("PLAIN.TXT").string(), at("DIR").string(),
    };
    for (const auto& comspec : comspecs) {
        EXPECT_EQ(testing::code_raised_by([&] { platform_->run_interpreter(comspec, "DIR"); }),
                  error_code::illegal_function_call)
            << comspec.value_or("(no COMSPEC)");
    }
}

TEST_F(PosixPlatformTest, ConsoleWritePassesBytesThroughUnchanged) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string bytes = "line\r\n\0\x1b[0m"s;
    {
        // Once the original write end is closed below, standard output is the only writer, and the
        // end of the block closes it too.
        const ScopedStdout redirected(ends[1]);
        ::close(ends[1]);
        platform_->console_write(bytes);
    }
    // One byte more than was sent, so that an added byte, such as a translated line end, would be
    // seen.
    std::string received(bytes.size() + 1, '\0');
    const ssize_t count = ::read(ends[0], received.data(), received.size());
    ::close(ends[0]);
    ASSERT_GE(count, 0);
    received.resize(static_cast<std::size_t>(count));
    EXPECT_EQ(received, bytes);
}

TEST_F(PosixPlatformTest, ConsoleWriteToAClosedPipeRaisesInsteadOfEndingTheProgram) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    // The code is kept until standard output is back, because a failure reported inside the block
    // would be printed into the broken pipe.
    std::optional<ErrorCode> code;
    {
        const ScopedStdout redirected(ends[1]);
        ::close(ends[1]);
        // With no reader left, a write raises SIGPIPE, which ends a process that has not changed
        // its handling. Getting a code here shows that the signal is ignored and the write's error
        // is reported instead.
        code = testing::code_raised_by([&] { platform_->console_write("lost\r\n"); });
    }
    EXPECT_EQ(code, error_code::device_io_error);
}

TEST_F(PosixPlatformTest, ClosedStandardOutputIsNeverTakenByAFile) {
    // A duplicate of standard output is kept to put it back before the checks, so that their
    // messages can be seen.
    const int saved = ::dup(STDOUT_FILENO);
    ::close(STDOUT_FILENO);
    char* argv[] = {program_name, nullptr};
    // Built while descriptor 1 is free. POSIX gives a new file the lowest free number, so without
    // a precaution the file opened next could become standard output, and console text would end
    // up in it.
    PosixPlatform platform(1, argv);
    const FileHandle handle = platform.open(DosPath{{"OUT.TMP"}}, OpenMode::write);
    const auto code = testing::code_raised_by([&] { platform.console_write("lost\r\n"); });
    platform.close(handle);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_NE(handle, STDOUT_FILENO);
    EXPECT_EQ(code, error_code::device_io_error);
    // The console text must be reported as lost, not written into the file that was open at the
    // time.
    EXPECT_EQ(file_content(at("OUT.TMP")), "");
}

TEST_F(PosixPlatformTest, FullDiskRaisesDiskFull) {
    // Writes to /dev/full fail with ENOSPC, so no real disk has to be filled.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    // The raw descriptor serves directly as a file handle, so the platform writes to a file it did
    // not open.
    EXPECT_EQ(testing::code_raised_by([&] { platform_->write(full, "data"); }),
              error_code::disk_full);
    std::optional<ErrorCode> console_code;
    {
        const ScopedStdout redirected(full);
        console_code = testing::code_raised_by([&] { platform_->console_write("data"); });
    }
    // Closing goes through the platform as well, and only after the redirection has ended.
    platform_->close(full);
    EXPECT_EQ(console_code, error_code::disk_full);
}

}  // namespace
}  // namespace quillbox
