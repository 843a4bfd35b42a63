/*
 * Runs Win32System against the real system: files, links, locks, child programs, environment and
 * console, under Windows or Wine. The first tests need no files and check how attributes, command
 * lines and arguments are read or built. The others share a fixture that makes a scratch directory
 * for each test, prepares it with plain Win32 or stream calls, acts through system_ and looks at
 * the outcome by a second route where it can. Failures are expected as a SystemFailure whose text
 * names the action and the path. Where Wine behaves differently, a test accepts both outcomes or
 * is skipped.
 */
#include "stages/win32/win32_system.hpp"

#include <gtest/gtest.h>

#include "support/win32_scratch_directory.hpp"
#include "support/win32_standard_handle.hpp"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quillbox::stages {
namespace {

namespace fs = std::filesystem;
using quillbox::testing::ScopedStandardHandle;
using namespace std::chrono_literals;

// A time limit no program of these tests comes near.
constexpr std::chrono::seconds long_enough{60};

// Hands back the text of the SystemFailure so that callers can compare it. If nothing is raised
// the test is marked as failed and an empty text returned, so the caller's own comparison still
// runs. Any other exception passes through.
std::string throw_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const SystemFailure& failure) {
        return failure.what();
    }
    ADD_FAILURE() << "no SystemFailure raised";
    return {};
}

// The text names what failed and the path, then gives the system's own words for why.
::testing::AssertionResult says_why(const std::string& text, const std::string& what) {
    // Windows often ends its message texts with CR LF, so a text that still has a line break at
    // its end fails. Something must also follow the prefix, since a bare "cannot open X: " gives
    // no reason.
    if (text.starts_with(what) && text.size() > what.size() && text.back() != '\n' &&
        text.back() != '\r') {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "\"" << text << "\" does not go on from \"" << what << "\"";
}

// Closes a handle the test opened itself at the end of the scope.
class TestHandle {
  public:
    explicit TestHandle(HANDLE handle) : handle_(handle) {}
    ~TestHandle() {
        // CreateFileA reports failure with this value and not with null, and there is then nothing
        // to close.
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    // Two copies would both close the same handle, the second time perhaps after the system had
    // given its number to something else.
    TestHandle(const TestHandle&) = delete;
    TestHandle& operator=(const TestHandle&) = delete;
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

TEST(Win32EntryKind, AttributesGiveTheEntryItselfAndALinkWinsOverWhatItPointsTo) {
    struct Case {
        // Attributes and on_disk are passed in as plain values, so the rule for file links is
        // checked even on a system that cannot show one. A link to a directory carries both bits,
        // and the reparse bit has to decide.
        DWORD attributes;
        bool on_disk;
        EntryKind kind;
    };
    const Case cases[] = {
        {FILE_ATTRIBUTE_ARCHIVE, true, EntryKind::regular},
        {FILE_ATTRIBUTE_NORMAL, true, EntryKind::regular},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, true, EntryKind::regular},
        {FILE_ATTRIBUTE_DIRECTORY, true, EntryKind::directory},
        // A file link, as Windows itself reports one; Wine shows it as the file it names.
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, true, EntryKind::link},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, true, EntryKind::link},
        // A device name such as NUL opens as a device.
        {FILE_ATTRIBUTE_ARCHIVE, false, EntryKind::other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win32::entry_kind_of(c.attributes, c.on_disk), c.kind)
            << "attributes 0x" << std::hex << c.attributes << " on disk " << c.on_disk;
    }
}

std::wstring widened(const std::string& text) {
    // Widens each char by itself, which is right for ASCII, and the arguments in these tests are
    // ASCII. The splitter's words are narrowed the same way on the way back.
    return std::wstring(text.begin(), text.end());
}

// The shell's own splitter follows the C runtime's rules for every argument after the first.
std::vector<std::string> split_as_windows_does(const std::string& command_line) {
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(widened(command_line).c_str(), &count);
    std::vector<std::string> arguments;
    // Word 0 is the program, which is split by rules of its own and is not among the arguments
    // compared.
    for (int i = 1; i < count; ++i) {
        const std::wstring word = words[i];
        arguments.emplace_back(word.begin(), word.end());
    }
    ::LocalFree(words);
    return arguments;
}

TEST(Win32CommandLine, EveryArgumentComesBackAsItWasGiven) {
    const std::vector<std::vector<std::string>> cases = {
        {"/c", "exit", "7"},
        {""},
        {"two words", "tab\there"},
        {"say \"hi\"", "\""},
        {R"(C:\BBS\FILES\)", R"(C:\Program Files\QuillBox\)"},
        {R"(back\"quote)", R"(two\\"quotes)", R"(\\)"},
        {R"(C:\WC30\NODE1)", R"(a\\b)", ""},
    };
    for (const auto& arguments : cases) {
        // The program path holds a blank too. If it went in without quotation marks, its second
        // half would turn up as the first argument.
        const std::string line =
            win32::command_line_of(R"(C:\Program Files\QuillBox\QUILLBOX.EXE)", arguments);
        EXPECT_EQ(split_as_windows_does(line), arguments) << line;
    }
}

TEST(Win32CommandLine, OnlyWhatNeedsQuotationMarksGetsThem) {
    // cmd.exe reads its own command line, so a quotation mark it was not meant to see changes
    // the command.
    EXPECT_EQ(win32::command_line_of(R"(C:\WINDOWS\system32\cmd.exe)", {"/c", "exit", "%X%"}),
              R"(C:\WINDOWS\system32\cmd.exe /c exit %X%)");
    // Each word is judged by itself: the program path and "a b" hold a blank and are quoted, the
    // path of A.ZIP between them is not.
    EXPECT_EQ(win32::command_line_of(R"(C:\My BBS\QUILLBOX.EXE)", {R"(C:\FILES\A.ZIP)", "a b"}),
              R"("C:\My BBS\QUILLBOX.EXE" C:\FILES\A.ZIP "a b")");
}

TEST(Win32SystemStart, ArgumentsAreThoseAfterTheProgramName) {
    // The words are arrays and not literals because argv takes pointers to writable characters.
    char program[] = "QBSTAGES.EXE";
    char first[] = "C:\\FILES\\NEW GAME.ZIP";
    char second[] = "/RETRY";
    char* argv[] = {program, first, second, nullptr};
    EXPECT_EQ(Win32System(3, argv).arguments(),
              (std::vector<std::string>{"C:\\FILES\\NEW GAME.ZIP", "/RETRY"}));
    EXPECT_TRUE(Win32System(1, argv).arguments().empty());
    // With a count of 0 there is not even a program name to skip. The pointer then stands on the
    // closing null, so reading a first word would go wrong.
    EXPECT_TRUE(Win32System(0, argv + 3).arguments().empty());
}

// Each case works in a fresh directory of its own under the temporary directory.
class Win32SystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ = testing::make_scratch_directory("qbt");
        // Without a directory, the paths made by at would start at the root of the drive, so the
        // test body must not run.
        ASSERT_FALSE(directory_.empty());
    }

    void TearDown() override {
        // Links first, so that removing the rest never reaches through one.
        for (const auto& entry : fs::directory_iterator(directory_)) {
            const std::string path = entry.path().string();
            const DWORD attributes = ::GetFileAttributesA(path.c_str());
            // A link is removed as a directory or as a file depending on its kind, so both calls
            // are made and the one that does not fit simply fails.
            if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                ::RemoveDirectoryA(path.c_str());
                ::DeleteFileA(path.c_str());
            }
        }
        // A read-only file cannot be deleted on Windows, so the attribute is cleared from
        // everything the test left before the tree is removed.
        for (const auto& entry : fs::recursive_directory_iterator(directory_)) {
            ::SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        fs::remove_all(directory_);
    }

    std::string at(const std::string& relative) const { return directory_ + '\\' + relative; }

    void make_file(const std::string& relative, const std::string& content) const {
        // Binary mode keeps CR LF and single LF as given. The stream is a temporary, closed at the
        // end of the statement, so the file is no longer open when the test goes on to use it.
        std::ofstream(at(relative), std::ios::binary) << content;
    }

    void make_read_only(const std::string& relative) const {
        // A fatal assertion in a helper leaves only the helper: the test is marked as failed but
        // its body goes on.
        ASSERT_NE(::SetFileAttributesA(at(relative).c_str(), FILE_ATTRIBUTE_READONLY), 0);
    }

    std::string content_of(const std::string& relative) const {
        std::ifstream in(at(relative), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    bool exists(const std::string& relative) const {
        return ::GetFileAttributesA(at(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    // The system's order is not relied on, so the names are sorted by byte. Capitals come before
    // small letters, which puts "KEPT" in front of "desc.sdi" in the expected lists.
    std::vector<std::string> names_here() {
        auto names = system_.list(directory_);
        std::sort(names.begin(), names.end());
        return names;
    }

    // A link of the case's own to a directory of its own, or nothing where the system makes
    // none: Wine 8's CreateSymbolicLinkA reports success and makes nothing.
    bool made_directory_link(const std::string& link, const std::string& target) const {
        ::CreateSymbolicLinkA(at(link).c_str(), at(target).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
        const DWORD attributes = ::GetFileAttributesA(at(link).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }

    static std::string command_interpreter() {
        char directory[MAX_PATH + 1];
        // The length returned does not count the closing null, so the string is built from exactly
        // that many characters. Asking the system for the directory keeps the tests independent of
        // COMSPEC.
        const UINT length = ::GetSystemDirectoryA(directory, sizeof directory);
        return std::string(directory, length) + "\\cmd.exe";
    }

    std::string directory_;
    // Made with no arguments at all, as these tests use only its calls on the system.
    Win32System system_{0, nullptr};
};

TEST_F(Win32SystemTest, VariablesAreFoundIgnoringCaseAndWhole) {
    // Far longer than a path buffer of MAX_PATH characters, so a lookup that used a fixed buffer
    // of that size would cut the value or miss it.
    const std::string long_value(3000, 'x');
    ASSERT_NE(::SetEnvironmentVariableA("QBS_TEST_SHORT", "C:\\BBS"), 0);
    ASSERT_NE(::SetEnvironmentVariableA("QBS_TEST_LONG", long_value.c_str()), 0);
    EXPECT_EQ(system_.variable("qbs_test_short"), "C:\\BBS");
    EXPECT_EQ(system_.variable("QBS_TEST_LONG"), long_value);
    EXPECT_EQ(system_.variable("QBS_TEST_NEVER_SET"), std::nullopt);
    ::SetEnvironmentVariableA("QBS_TEST_SHORT", nullptr);
    ::SetEnvironmentVariableA("QBS_TEST_LONG", nullptr);
    // The value was found a moment ago, so this also shows that variables are read afresh and not
    // remembered.
    EXPECT_EQ(system_.variable("QBS_TEST_SHORT"), std::nullopt);
}

TEST_F(Win32SystemTest, ProgramDirectoryHoldsThisProgram) {
    const std::string directory = system_.program_directory();
    EXPECT_TRUE(fs::path(directory).is_absolute()) << directory;
    // Ties the test to the name of its own executable; renaming the build target means changing it
    // here as well.
    EXPECT_EQ(system_.facts(system_.join(directory, "quillbox_stages_system_tests.exe")).kind,
              EntryKind::regular)
        << directory;
}

TEST_F(Win32SystemTest, DrivesAreRootsOfDrivesThatExist) {
    char current[MAX_PATH + 1];
    ASSERT_NE(::GetCurrentDirectoryA(sizeof current, current), 0u);
    // Takes the drive letter from a path such as C:\WORK, so the tests have to be started from a
    // directory on a lettered drive.
    const char letter = current[0];
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    EXPECT_EQ(system_.drive_directory(upper), std::string{upper} + ":\\");
    EXPECT_EQ(system_.drive_directory(lower), std::string{upper} + ":\\");
    // Without a letter the root has none either, which Windows takes as the root of the current
    // drive.
    EXPECT_EQ(system_.drive_directory(std::nullopt), "\\");
    EXPECT_TRUE(system_.drive_variables("C:\\").empty());

    const DWORD drives = ::GetLogicalDrives();
    // Bit 0 of the mask is drive A and bit 25 drive Z. The search goes down from Z to the first
    // clear bit and stops at C; if that is taken as well, the assertion below ends the test.
    char unused = 'Z';
    while (unused > 'C' && (drives & (1u << (unused - 'A'))) != 0) {
        --unused;
    }
    ASSERT_EQ(drives & (1u << (unused - 'A')), 0u) << "every drive letter is taken";
    EXPECT_EQ(throw_text([&] { system_.drive_directory(unused); }),
              std::string("there is no drive ") + unused + ':');
}

TEST_F(Win32SystemTest, AnInterpreterMustBeAFile) {
    make_file("CMD.EXE", "MZ");
    ::CreateDirectoryA(at("SYSTEM").c_str(), nullptr);
    EXPECT_EQ(system_.unfit_interpreter(at("CMD.EXE"), InterpreterChoice::sysop), std::nullopt);
    EXPECT_EQ(system_.unfit_interpreter(command_interpreter(), InterpreterChoice::sysop),
              std::nullopt);
    // A directory, a missing file and an empty path are all refused with the same words. For the
    // empty path the text reads "COMSPEC= is not the path of a file".
    for (const std::string& unfit : {at("SYSTEM"), at("MISSING.EXE"), std::string()}) {
        EXPECT_EQ(system_.unfit_interpreter(unfit, InterpreterChoice::sysop),
                  "COMSPEC=" + unfit + " is not the path of a file");
    }
}

TEST_F(Win32SystemTest, PathsJoinWithOneBackslash) {
    // A separator is added only where the directory does not end with one, and a slash counts as
    // one. Slashes already in the path are not turned into backslashes.
    EXPECT_EQ(system_.join("C:\\BBS", "FILES"), "C:\\BBS\\FILES");
    EXPECT_EQ(system_.join("C:\\", "FILES"), "C:\\FILES");
    EXPECT_EQ(system_.join("C:/BBS/", "FILES"), "C:/BBS/FILES");
    EXPECT_EQ(system_.join("\\", "WC30"), "\\WC30");
}

TEST_F(Win32SystemTest, ListingGivesEveryNameButTheDots) {
    // Even an empty directory has its "." and ".." entries when it is listed, so this fails if
    // either is let through.
    EXPECT_TRUE(names_here().empty());
    make_file("FILE_ID.DIZ", "x");
    make_file("desc.sdi", "");
    ASSERT_NE(::CreateDirectoryA(at("KEPT").c_str(), nullptr), 0);
    EXPECT_EQ(names_here(), (std::vector<std::string>{"FILE_ID.DIZ", "KEPT", "desc.sdi"}));
    EXPECT_TRUE(says_why(throw_text([&] { system_.list(at("MISSING")); }),
                         "cannot list " + at("MISSING") + ": "));
}

TEST_F(Win32SystemTest, FactsDescribeFilesDirectoriesDevicesAndNothing) {
    make_file("DOOR.SYS", "0123456789");
    make_file("LOCKED.DAT", "ab");
    make_read_only("LOCKED.DAT");
    ASSERT_NE(::CreateDirectoryA(at("NODE1").c_str(), nullptr), 0);

    const EntryFacts file = system_.facts(at("DOOR.SYS"));
    EXPECT_EQ(file.kind, EntryKind::regular);
    EXPECT_EQ(file.size, 10u);
    // Writable is taken from the file as it stands, so the same check on LOCKED.DAT below has to
    // give the opposite answer.
    EXPECT_TRUE(file.writable);
    EXPECT_FALSE(file.identity.empty());

    const EntryFacts read_only = system_.facts(at("LOCKED.DAT"));
    EXPECT_EQ(read_only.kind, EntryKind::regular);
    EXPECT_EQ(read_only.size, 2u);
    EXPECT_FALSE(read_only.writable);

    EXPECT_EQ(system_.facts(at("NODE1")).kind, EntryKind::directory);
    EXPECT_EQ(system_.facts(at("NUL")).kind, EntryKind::other);
    // The name is missing, then its directory is missing, then a file stands where a directory
    // should be. Windows can report these differently, yet all three must come back as missing and
    // not as a failure.
    EXPECT_EQ(system_.facts(at("MISSING")).kind, EntryKind::missing);
    EXPECT_EQ(system_.facts(at("MISSING\\DOOR.SYS")).kind, EntryKind::missing);
    EXPECT_EQ(system_.facts(at("DOOR.SYS\\INSIDE")).kind, EntryKind::missing);
}

TEST_F(Win32SystemTest, IdentityIsTheSameForOneFileUnderAnyOfItsNames) {
    make_file("DOOR.SYS", "a");
    // Holds the same byte as DOOR.SYS, so an identity made from size or content would not tell the
    // two apart.
    make_file("OTHER.SYS", "a");
    const std::string identity = system_.facts(at("DOOR.SYS")).identity;
    EXPECT_EQ(system_.facts(at("door.sys")).identity, identity);
    EXPECT_EQ(system_.facts(at(".\\DOOR.SYS")).identity, identity);
    EXPECT_NE(system_.facts(at("OTHER.SYS")).identity, identity);
    EXPECT_NE(system_.facts(directory_).identity, identity);
}

TEST_F(Win32SystemTest, ModificationTimeIsInNanosecondsSince1970) {
    make_file("DOOR.SYS", "a");
    {
        // Opened for its attributes alone and shared with no one, so the block has to close it
        // before facts looks at the file.
        const TestHandle file(::CreateFileA(at("DOOR.SYS").c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
        // 2001-09-09 01:46:40 UTC, a billion seconds after 1970, in 100 ns ticks since 1601.
        constexpr std::uint64_t ticks = 126444736000000000;
        // A FILETIME holds the ticks as two halves of 32 bits, the low one first.
        const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        ASSERT_NE(::SetFileTime(file.get(), nullptr, nullptr, &time), 0);
    }
    // The year 1970 begins at tick 116444736000000000. That leaves 10^16 ticks, and at 100 ns each
    // they make 10^18 ns, a billion seconds.
    EXPECT_EQ(system_.facts(at("DOOR.SYS")).modified, 1'000'000'000'000'000'000);
}

TEST_F(Win32SystemTest, ReadingStopsOneByteBeyondTheLimit) {
    make_file("FILE_ID.DIZ", "0123456789");
    make_file("EMPTY.DIZ", "");
    // The one byte beyond the limit is how a caller learns that the file is longer: limit 3 gives
    // four bytes, while limit 10 gives exactly the ten there are.
    EXPECT_EQ(system_.read(at("FILE_ID.DIZ"), 3), "0123");
    EXPECT_EQ(system_.read(at("FILE_ID.DIZ"), 9), "0123456789");
    EXPECT_EQ(system_.read(at("FILE_ID.DIZ"), 10), "0123456789");
    EXPECT_EQ(system_.read(at("FILE_ID.DIZ"), 65536), "0123456789");
    // One more than the largest size_t wraps round to 0, so a limit that is simply raised by one
    // would read nothing here.
    EXPECT_EQ(system_.read(at("FILE_ID.DIZ"), std::numeric_limits<std::size_t>::max()),
              "0123456789");
    EXPECT_EQ(system_.read(at("EMPTY.DIZ"), 10), "");
}

TEST_F(Win32SystemTest, ReadingRefusesWhatIsNoFile) {
    ASSERT_NE(::CreateDirectoryA(at("NODE1").c_str(), nullptr), 0);
    // For a directory or a device the reason is a fixed text, so it is compared whole. For a
    // missing file the system's own words follow, and only the beginning can be compared.
    EXPECT_EQ(throw_text([&] { system_.read(at("NODE1"), 100); }),
              "cannot read " + at("NODE1") + ": it is a directory");
    EXPECT_EQ(throw_text([&] { system_.read(at("NUL"), 100); }),
              "cannot read " + at("NUL") + ": it is a device, not a file");
    EXPECT_TRUE(says_why(throw_text([&] { system_.read(at("MISSING.DIZ"), 100); }),
                         "cannot open " + at("MISSING.DIZ") + ": "));
}

TEST_F(Win32SystemTest, WritingReplacesTheWholeFileAndLeavesNoTemporary) {
    // The length is given because of the NUL: three letters, the NUL and four letters make 8
    // bytes, all of which must reach the file.
    system_.write(at("FILEAREA.DAT"), std::string("new\0file", 8));
    EXPECT_EQ(content_of("FILEAREA.DAT"), std::string("new\0file", 8));

    make_file("DOOR.SYS", "a much longer earlier content");
    // The new content is shorter than the old, so writing over the old bytes without cutting the
    // file would leave a tail behind.
    system_.write(at("DOOR.SYS"), "short\r\n");
    EXPECT_EQ(content_of("DOOR.SYS"), "short\r\n");

    make_file("READONLY.SYS", "old");
    make_read_only("READONLY.SYS");
    system_.write(at("READONLY.SYS"), "");
    EXPECT_EQ(content_of("READONLY.SYS"), "");

    // The exact list shows that three writes, one of them over a read-only file, left nothing but
    // their targets.
    EXPECT_EQ(names_here(), (std::vector<std::string>{"DOOR.SYS", "FILEAREA.DAT", "READONLY.SYS"}));
}

TEST_F(Win32SystemTest, CreatingMakesANewFileOnlyAndNeverReplacesOne) {
    system_.create(at(".QBPLACE-FILEAREA.DAT"), std::string("new\0file", 8));
    EXPECT_EQ(content_of(".QBPLACE-FILEAREA.DAT"), std::string("new\0file", 8));
    // Unlike write, create has to fail when the name is taken, and the content checked next must
    // still be that of the first call.
    EXPECT_TRUE(says_why(throw_text([&] { system_.create(at(".QBPLACE-FILEAREA.DAT"), "x"); }),
                         "cannot write " + at(".QBPLACE-FILEAREA.DAT") + ": "));
    EXPECT_EQ(content_of(".QBPLACE-FILEAREA.DAT"), std::string("new\0file", 8));
    EXPECT_TRUE(says_why(throw_text([&] { system_.create(at("MISSING\\DESC.SDI"), "x"); }),
                         "cannot write " + at("MISSING\\DESC.SDI") + ": "));
    EXPECT_EQ(names_here(), std::vector<std::string>{".QBPLACE-FILEAREA.DAT"});
}

TEST_F(Win32SystemTest, AFailedWriteLeavesNoTemporaryAndSaysWhere) {
    ASSERT_NE(::CreateDirectoryA(at("NODE1").c_str(), nullptr), 0);
    // A directory cannot be replaced by a file, so this write fails at its target. A temporary
    // made on the way has to be gone, both beside NODE1 and inside it.
    EXPECT_TRUE(says_why(throw_text([&] { system_.write(at("NODE1"), "x"); }),
                         "cannot write " + at("NODE1") + ": "));
    EXPECT_TRUE(says_why(throw_text([&] { system_.write(at("MISSING\\DOOR.SYS"), "x"); }),
                         "cannot write " + at("MISSING\\DOOR.SYS") + ": "));
    EXPECT_EQ(names_here(), (std::vector<std::string>{"NODE1"}));
    EXPECT_TRUE(system_.list(at("NODE1")).empty());
}

TEST_F(Win32SystemTest, RemovingTakesFilesReadOnlyOrNotAndNeverADirectory) {
    make_file("FILE_ID.DIZ", "x");
    make_file("DESC.SDI", "y");
    make_read_only("DESC.SDI");
    ASSERT_NE(::CreateDirectoryA(at("NODE1").c_str(), nullptr), 0);

    // True means that a file was removed, read-only or not. False means there was none, whether
    // the name or its whole directory is missing, so removing twice is no failure. A directory
    // raises.
    EXPECT_TRUE(system_.remove(at("FILE_ID.DIZ")));
    EXPECT_TRUE(system_.remove(at("DESC.SDI")));
    EXPECT_FALSE(system_.remove(at("FILE_ID.DIZ")));
    EXPECT_FALSE(system_.remove(at("MISSING\\FILE_ID.DIZ")));
    EXPECT_EQ(throw_text([&] { system_.remove(at("NODE1")); }),
              "cannot remove " + at("NODE1") + ": it is a directory");
    EXPECT_EQ(names_here(), (std::vector<std::string>{"NODE1"}));
}

// A directory link that stands on this system already, when the test cannot make one: Wine
// links the user profile's Desktop to the Unix home directory.
std::optional<std::string> borrowed_directory_link() {
    char profile[MAX_PATH + 1];
    const DWORD length = ::GetEnvironmentVariableA("USERPROFILE", profile, sizeof profile);
    // A length of 0 means that there is no value. One at or above the buffer's size is the size
    // needed, and the buffer then does not hold the path.
    if (length == 0 || length >= sizeof profile) {
        return std::nullopt;
    }
    const std::string desktop = std::string(profile, length) + "\\Desktop";
    const DWORD attributes = ::GetFileAttributesA(desktop.c_str());
    // Both bits have to be set: an ordinary Desktop directory has no reparse bit and is of no use
    // as a link.
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
            (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
        return std::nullopt;
    }
    return desktop;
}

TEST_F(Win32SystemTest, ADirectoryLinkIsSeenAsTheLinkAndNeverRead) {
    ASSERT_NE(::CreateDirectoryA(at("TARGET").c_str(), nullptr), 0);
    std::optional<std::string> link;
    if (made_directory_link("LINK", "TARGET")) {
        link = at("LINK");
    } else {
        link = borrowed_directory_link();
    }
    if (!link) {
        // Skips and does not fail, as a system may refuse to make links, for instance for want of
        // the right to do so.
        GTEST_SKIP() << "no directory link can be made or found on this system";
    }
    const EntryFacts facts = system_.facts(*link);
    EXPECT_EQ(facts.kind, EntryKind::link) << *link;
    EXPECT_FALSE(facts.identity.empty());
    // The target is a directory, but the text has to say that it is a link: what stands at the
    // path itself counts.
    EXPECT_EQ(throw_text([&] { system_.read(*link, 100); }),
              "cannot read " + *link + ": it is a link");
}

TEST_F(Win32SystemTest, RemovingADirectoryLinkLeavesWhatItNames) {
    ASSERT_NE(::CreateDirectoryA(at("FULL").c_str(), nullptr), 0);
    make_file("FULL\\DOOR.SYS", "caller");
    ASSERT_NE(::CreateDirectoryA(at("EMPTY").c_str(), nullptr), 0);
    // Both links are needed. If only the first was made, TearDown removes it.
    if (!made_directory_link("TO_FULL", "FULL") || !made_directory_link("TO_EMPTY", "EMPTY")) {
        GTEST_SKIP() << "this system makes no directory links";
    }
    EXPECT_NE(system_.facts(at("TO_FULL")).identity, system_.facts(at("FULL")).identity);
    // remove refuses a real directory but has to take a link to one, empty or full. What matters
    // is the file inside FULL, which must still hold its text afterwards.
    EXPECT_TRUE(system_.remove(at("TO_FULL")));
    EXPECT_TRUE(system_.remove(at("TO_EMPTY")));
    EXPECT_EQ(names_here(), (std::vector<std::string>{"EMPTY", "FULL"}));
    EXPECT_EQ(content_of("FULL\\DOOR.SYS"), "caller");
}

std::string user_sid() {
    HANDLE token = nullptr;
    EXPECT_NE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token), 0);
    // Closes the token when the function ends, after the calls below have used it.
    const TestHandle owned(token);
    unsigned char buffer[256];
    DWORD size = 0;
    EXPECT_NE(::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size), 0);
    char* text = nullptr;
    // The SID lies in the same buffer, behind the structure that points to it, so its text has to
    // be made while the buffer exists.
    EXPECT_NE(::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text), 0);
    // Copied before the system's text is freed on the next line.
    const std::string sid = text;
    ::LocalFree(text);
    return sid;
}

// The access rules of a directory, each allowing rule as the SID it allows, or nothing when a
// rule is of another kind.
std::optional<std::vector<std::string>> allowed_sids(const std::string& directory) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL rules = nullptr;
    // The list of rules points into the descriptor, so the descriptor may be freed only after the
    // last rule has been read.
    if (::GetNamedSecurityInfoA(directory.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, &rules, nullptr, &descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> sids(std::in_place);
    // A null list of rules means access for everyone, not for no one. It gives an empty result
    // here, and the test then fails because the user's own SID is not in it.
    for (DWORD i = 0; rules != nullptr && i < rules->AceCount; ++i) {
        void* rule = nullptr;
        ::GetAce(rules, i, &rule);
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(rule);
        // The header is the same for each kind of rule, but SidStart is only known to be in place
        // for this one, so the type is checked first. Leaving by break still frees the descriptor
        // below.
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
            sids.reset();
            break;
        }
        char* text = nullptr;
        ::ConvertSidToStringSidA(const_cast<DWORD*>(&allowed->SidStart), &text);
        // Takes a copy, since the text belongs to the system and is freed right after. The SID
        // itself begins at SidStart and runs on inside the rule.
        sids->push_back(text);
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return sids;
}

TEST_F(Win32SystemTest, APrivateDirectoryGrantsItsUserAloneAndIsNeverMadeTwice) {
    system_.make_private_directory(at("KEPT"));
    EXPECT_EQ(system_.facts(at("KEPT")).kind, EntryKind::directory);
    // Windows keeps the rules as given. Wine keeps only the Unix mode they map to, and shows
    // that as rules for the owner and for the system account, which every file grants there.
    const auto sids = allowed_sids(at("KEPT"));
    // Has to stop the test, because the lines below read the list through the optional.
    ASSERT_TRUE(sids.has_value());
    EXPECT_NE(std::find(sids->begin(), sids->end(), user_sid()), sids->end());
    for (const std::string& sid : *sids) {
        // S-1-5-18 is the local system account, which is accepted beside the user. A SID of a
        // group such as Users or Everyone fails here.
        EXPECT_TRUE(sid == user_sid() || sid == "S-1-5-18") << sid << " may use the directory";
    }

    EXPECT_TRUE(says_why(throw_text([&] { system_.make_private_directory(at("KEPT")); }),
                         "cannot make " + at("KEPT") + ": "));
    make_file("KEPT\\DESC.SDI", "x");
    // Removing a directory is expected to fail while it holds a file; its content has to be taken
    // out first, as the next lines do.
    EXPECT_TRUE(says_why(throw_text([&] { system_.remove_directory(at("KEPT")); }),
                         "cannot remove " + at("KEPT") + ": "));
    ASSERT_TRUE(system_.remove(at("KEPT\\DESC.SDI")));
    system_.remove_directory(at("KEPT"));
    EXPECT_FALSE(exists("KEPT"));
}

TEST_F(Win32SystemTest, ADirectoryIsRenamedWholeAndNeverOverAnother) {
    system_.make_private_directory(at("NODE1-1.NEW"));
    make_file("NODE1-1.NEW\\UPLOAD", "x");
    system_.rename(at("NODE1-1.NEW"), at("NODE1-1"));
    EXPECT_FALSE(exists("NODE1-1.NEW"));
    // The file inside can be read under the new name, so the directory moved with its content.
    EXPECT_EQ(system_.read(at("NODE1-1\\UPLOAD"), 10), "x");

    system_.make_private_directory(at("NODE1-2.NEW"));
    system_.make_private_directory(at("NODE1-2"));
    EXPECT_TRUE(says_why(throw_text([&] { system_.rename(at("NODE1-2.NEW"), at("NODE1-2")); }),
                         "cannot rename " + at("NODE1-2.NEW") + ": "));
    // The failed rename must leave its source where it was, so that nothing is lost and it can be
    // tried again under another name.
    EXPECT_TRUE(exists("NODE1-2.NEW"));
}

TEST_F(Win32SystemTest, ALockedFileReadsWholeAndAppendsAtItsEnd) {
    make_file("QUILLBOX.LOG", "first\r\n");
    {
        // With a wait of 0 ms a free lock is still given; null would mean that someone else holds
        // it.
        const auto log = system_.lock(at("QUILLBOX.LOG"), 0ms);
        ASSERT_NE(log, nullptr);
        log->append("second\r\n");
        // Reading starts at the beginning although the append left off at the end, and the append
        // after it goes to the end again, wherever the reading stopped.
        EXPECT_EQ(log->read_all(), "first\r\nsecond\r\n");
        log->append("third\r\n");
        log->append("");
        EXPECT_EQ(log->read_all(), "first\r\nsecond\r\nthird\r\n");
    }
    EXPECT_EQ(content_of("QUILLBOX.LOG"), "first\r\nsecond\r\nthird\r\n");

    // The file does not exist yet: locking makes it, empty, and does not raise for a missing name.
    const auto made = system_.lock(at("FILES.LST"), 0ms);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->read_all(), "");
    made->append("GAME.ZIP a game\r\n");
    EXPECT_EQ(made->read_all(), "GAME.ZIP a game\r\n");
}

TEST_F(Win32SystemTest, AnAppendThatLetsGoFreesTheLockBeforeTheHolderIsDone) {
    const auto first = system_.lock(at("FILES.LST"), 0ms);
    ASSERT_NE(first, nullptr);
    // Gives up the lock while the object lives on, so first must still be in scope when next is
    // taken, or the test would show nothing more than an ordinary release.
    first->append_and_let_go("GAME.ZIP first\r\n");
    // The first holder still has the file open, but the next node may take the lock and sees
    // the line.
    const auto next = system_.lock(at("FILES.LST"), 0ms);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->read_all(), "GAME.ZIP first\r\n");
    next->append_and_let_go("NEXT.ZIP second\r\n");
    // This third lock is a temporary and is let go at the end of the statement. The file is then
    // read while first and next still exist.
    EXPECT_NE(system_.lock(at("FILES.LST"), 0ms), nullptr);
    EXPECT_EQ(content_of("FILES.LST"), "GAME.ZIP first\r\nNEXT.ZIP second\r\n");
}

TEST_F(Win32SystemTest, ALockHeldElsewhereIsWaitedForUntilTheTimeRunsOut) {
    // Not const, because the thread below lets the lock go by resetting it.
    auto held = system_.lock(at("QUILLBOX.LOG"), 0ms);
    ASSERT_NE(held, nullptr);
    // The same process asks again and is still turned away, so the lock counts for each opening
    // and not for each process. Running out of time gives null and does not raise.
    EXPECT_EQ(system_.lock(at("QUILLBOX.LOG"), 0ms), nullptr);
    EXPECT_EQ(system_.lock(at("QUILLBOX.LOG"), 120ms), nullptr);

    held->append("held\r\n");
    // The lock is let go after 100 ms, well inside the 20 s the other call may wait. Until the
    // join, held belongs to this thread and must not be touched elsewhere.
    std::thread releaser([&held] {
        std::this_thread::sleep_for(100ms);
        held.reset();
    });
    const auto waited = system_.lock(at("QUILLBOX.LOG"), 20s);
    // Joined before the assertion: leaving the test with a thread that can still be joined would
    // end the whole program.
    releaser.join();
    ASSERT_NE(waited, nullptr);
    waited->append("waited\r\n");
    EXPECT_EQ(waited->read_all(), "held\r\nwaited\r\n");
}

TEST_F(Win32SystemTest, AFileOpenedWithoutSharingIsWaitedForToo) {
    make_file("QUILLBOX.LOG", "");
    // A share mode of 0 makes any other opening fail, so here it is the opening and not the lock
    // that has to be tried again. The handle is a plain one because the thread closes it.
    const HANDLE holder = ::CreateFileA(at("QUILLBOX.LOG").c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(system_.lock(at("QUILLBOX.LOG"), 60ms), nullptr);
    std::thread releaser([holder] {
        std::this_thread::sleep_for(100ms);
        ::CloseHandle(holder);
    });
    const auto waited = system_.lock(at("QUILLBOX.LOG"), 20s);
    releaser.join();
    EXPECT_NE(waited, nullptr);
}

TEST_F(Win32SystemTest, LockingRefusesWhatCannotBeOpened) {
    ASSERT_NE(::CreateDirectoryA(at("NODE1").c_str(), nullptr), 0);
    // A name that cannot be opened is an error at once and is told apart from a lock held by
    // others, which gives null. Waiting would not help with a directory or a missing path.
    EXPECT_TRUE(says_why(throw_text([&] { system_.lock(at("NODE1"), 0ms); }),
                         "cannot open " + at("NODE1") + ": "));
    EXPECT_TRUE(says_why(throw_text([&] { system_.lock(at("MISSING\\QUILLBOX.LOG"), 0ms); }),
                         "cannot open " + at("MISSING\\QUILLBOX.LOG") + ": "));
    EXPECT_EQ(throw_text([&] { system_.lock(at("NUL"), 0ms); }),
              "cannot lock " + at("NUL") + ": it is a device, not a file");
}

TEST_F(Win32SystemTest, AProgramRunsWithTheVariablesSetAndGivesItsExitCode) {
    const std::string cmd = command_interpreter();
    EXPECT_EQ(system_.run_within({cmd, {"/c", "exit", "7"}, {}}, long_enough), 7);
    EXPECT_EQ(system_.run_within({cmd, {"/c", "exit", "0"}, {}}, long_enough), 0);

    // A variable of this process spelled in another case is replaced, not joined by a second.
    ASSERT_NE(::SetEnvironmentVariableA("qbs_test_code", "9"), 0);
    // The child interpreter replaces %QBS_TEST_CODE% from its own environment, so the exit code
    // shows which value it got: 5 is the one set for this run.
    EXPECT_EQ(system_.run_within({cmd, {"/c", "exit", "%QBS_TEST_CODE%"}, {{"QBS_TEST_CODE", "5"}}},
                                 long_enough),
              5);
    // The 9 set in this process is back, so the 5 above was given to the child alone.
    EXPECT_EQ(system_.run_within({cmd, {"/c", "exit", "%QBS_TEST_CODE%"}, {}}, long_enough), 9);
    ::SetEnvironmentVariableA("qbs_test_code", nullptr);
    EXPECT_EQ(system_.run_within({cmd, {"/c", "exit", "%QBS_TEST_NEW%"}, {{"QBS_TEST_NEW", "3"}}},
                                 long_enough),
              3);
}

// Past its time limit the program is stopped with the job it started, and the board gets its
// answer at once.
TEST_F(Win32SystemTest, AProgramPastItsTimeLimitIsStoppedWithItsJob) {
    const std::string cmd = command_interpreter();
    // A program that ends within its limit gives its exit code; the empty result expected below
    // stands for one that was stopped.
    EXPECT_EQ(system_.run_within({cmd, {"/c", "exit", "4"}, {}}, std::chrono::seconds(30)), 4);
    // A second interpreter started by the first, looping for ever: both are in the job, so the
    // first never gets to write its marker.
    make_file("LOOP.BAT", "@echo off\r\n:again\r\ngoto again\r\n");
    const std::string marker = at("AFTER.TXT");
    // The "&" reaches the first interpreter without quotation marks, so it runs the looping one
    // and then writes the marker. If only the looping one were stopped, the first would go on to
    // its echo and the file would appear.
    EXPECT_FALSE(system_.run_within(
        {cmd, {"/c", cmd, "/c", at("LOOP.BAT"), "&", "echo", "done>" + marker}, {}},
        std::chrono::seconds(1)));
    ::Sleep(1500);
    // Looked for only after a pause, so that an interpreter left alive would have had time to
    // write it.
    EXPECT_EQ(::GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES);
}

// QuillBox's words reach the console as they always did, and a copy of them the log line; an
// interpreter it left running that still holds the pipe holds nothing.
TEST_F(Win32SystemTest, ACopiedConsoleStillGoesOutByteForByteAndHoldsNothing) {
    const std::string cmd = command_interpreter();
    std::string copy;
    std::string left_copy;
    std::optional<int> code;
    std::optional<int> left_code;
    DWORD left_took = 0;
    const std::string stop = at("STOP.TXT");
    // Loops until STOP.TXT appears, so the test decides when the interpreter left behind comes to
    // its end.
    make_file("WAIT.BAT", "@echo off\r\n:again\r\nif not exist " + stop + " goto again\r\n");
    {
        const TestHandle out(::CreateFileA(at("OUT.TXT").c_str(), GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, 0, nullptr));
        const TestHandle error(::CreateFileA(at("ERROR.TXT").c_str(), GENERIC_WRITE, 0, nullptr,
                                             CREATE_ALWAYS, 0, nullptr));
        ASSERT_NE(out.get(), INVALID_HANDLE_VALUE);
        ASSERT_NE(error.get(), INVALID_HANDLE_VALUE);
        // Declared after the file handles and so undone before them; the standard handles do not
        // point to closed files.
        const ScopedStandardHandle redirected_out(STD_OUTPUT_HANDLE, out.get());
        const ScopedStandardHandle redirected_error(STD_ERROR_HANDLE, error.get());
        code = system_.run_within(
            {cmd, {"/c", "echo Unable to open&echo on error 1>&2&exit 2"}, {}, &copy}, long_enough);
        // A second interpreter waits on, holding the pipe, after the first ended: the first is
        // all that is waited for.
        const DWORD started = ::GetTickCount();
        // The first interpreter starts the waiting one in the background and exits with 4. The
        // waiting one has inherited the output, so a reader that waited for the pipe to close
        // would sit there until the time limit.
        left_code = system_.run_within(
            {cmd,
             {"/c", "echo said&start /b " + cmd + " /c " + at("WAIT.BAT") + "&exit 4"},
             {},
             &left_copy},
            std::chrono::seconds(60));
        // Subtracting unsigned tick counts gives the right span even if the counter wraps round in
        // between.
        left_took = ::GetTickCount() - started;
        // Lets the waiting interpreter go, before the checks and before TearDown removes the
        // directory it works in.
        make_file("STOP.TXT", "");
    }
    EXPECT_EQ(code, 2);
    EXPECT_EQ(content_of("OUT.TXT"), "Unable to open\r\nsaid\r\n");
    // The blank at the end belongs to the echo: it stands between the text and the redirection.
    EXPECT_EQ(content_of("ERROR.TXT"), "on error \r\n");
    // The copy holds both outputs in the order they were written, while each file holds only its
    // own.
    EXPECT_EQ(copy, "Unable to open\r\non error \r\n");
    EXPECT_EQ(left_code, 4);
    EXPECT_EQ(left_copy, "said\r\n");
    // Half of the 60 s limit: well above what a start takes on a busy machine, and well below what
    // waiting for the pipe would cost.
    EXPECT_LT(left_took, 30000u);
}

TEST_F(Win32SystemTest, AProgramThatCannotStartRaises) {
    make_file("NOTAPROG.EXE", "this is text");
    // One program is missing and the other exists but is no executable. Both have to raise, so
    // that a failed start cannot be mistaken for an exit code.
    for (const std::string& program : {at("MISSING.EXE"), at("NOTAPROG.EXE")}) {
        EXPECT_TRUE(says_why(throw_text([&] {
                                 system_.run_within({program, {}, {}}, long_enough);
                             }),
                             "cannot start " + program + ": "));
    }
}

// An extractor's side: its own folder as its working directory, its outputs caught up to the
// limit, nothing on its input, and no command interpreter reading its words.
TEST_F(Win32SystemTest, AProgramWhoseOutputIsCaughtRunsInItsFolderAndIsStoppedAtItsDeadline) {
    const std::string cmd = command_interpreter();
    ASSERT_NE(::CreateDirectoryA(at("SCRATCH").c_str(), nullptr), 0);
    // Called anew for each run, because a deadline is a point in time: one shared value would
    // shrink with each run before it.
    const auto soon = [] { return std::chrono::steady_clock::now() + long_enough; };
    // "cd" without a path prints the working directory, which shows where the program ran. The
    // next line goes to the error output and must be in the same text.
    const CaughtRun ran =
        system_.run_caught({cmd, {"/c", "cd", "&", "echo", "error", "1>&2", "&", "exit", "3"}, {}},
                           at("SCRATCH"), soon(), 4096);
    EXPECT_EQ(ran.exit_code, 3);
    EXPECT_TRUE(ran.output.starts_with(at("SCRATCH") + "\r\nerror ")) << ran.output;
    const CaughtRun bounded =
        system_.run_caught({cmd, {"/c", "echo", "0123456789"}, {}}, at("SCRATCH"), soon(), 4);
    // With a limit of 4 bytes the first four are kept, and no extra byte marks the cut as it does
    // with read.
    EXPECT_EQ(bounded.output, "0123");

    make_file("LOOP.BAT", "@echo off\r\necho looping\r\n:again\r\ngoto again\r\n");
    const auto started = std::chrono::steady_clock::now();
    const CaughtRun hung = system_.run_caught({cmd, {"/c", at("LOOP.BAT")}, {}}, at("SCRATCH"),
                                              started + std::chrono::seconds(1), 4096);
    // No exit code says that the program was stopped at its deadline; what it had printed until
    // then is still handed over.
    EXPECT_EQ(hung.exit_code, std::nullopt);
    EXPECT_EQ(hung.output, "looping\r\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_TRUE(
        says_why(throw_text([&] {
                     system_.run_caught({at("MISSING.EXE"), {}, {}}, at("SCRATCH"), soon(), 10);
                 }),
                 "cannot start " + at("MISSING.EXE") + ": "));
}

TEST_F(Win32SystemTest, AScratchFolderIsFreshAndGoesWithAllItHolds) {
    const std::string first = system_.make_scratch_directory();
    const std::string second = system_.make_scratch_directory();
    EXPECT_NE(first, second);
    EXPECT_TRUE(system_.list(first).empty());
    // Two levels of directories and a read-only file further down: removal has to go from the
    // inside out and clear the attribute, or it would stop half way.
    ASSERT_NE(::CreateDirectoryA((first + "\\DOCS").c_str(), nullptr), 0);
    ASSERT_NE(::CreateDirectoryA((first + "\\DOCS\\DEEP").c_str(), nullptr), 0);
    for (const std::string file : {"\\FILE_ID.DIZ", "\\DOCS\\READ.ME", "\\DOCS\\DEEP\\X"}) {
        std::ofstream(first + file) << "left by the extractor";
    }
    ASSERT_NE(::SetFileAttributesA((first + "\\DOCS\\READ.ME").c_str(), FILE_ATTRIBUTE_READONLY),
              0);
    system_.remove_tree(first);
    EXPECT_EQ(::GetFileAttributesA(first.c_str()), INVALID_FILE_ATTRIBUTES);
    // An empty folder goes the same way, with nothing put into it first.
    system_.remove_tree(second);
    EXPECT_EQ(::GetFileAttributesA(second.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32SystemTest, LocalTimeCarriesTheOffsetThatGivesTheTimeNow) {
    const std::string text = system_.local_time();
    // Ten characters of date, a T, eight of time and five of offset, as in
    // 2001-09-09T01:46:40+0000.
    ASSERT_EQ(text.size(), 24u) << text;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hours = 0, minutes = 0;
    char sign = 0;
    // Nine values must be read, the sign as a character of its own. Left with the hours it would
    // be lost for an offset such as -0030.
    ASSERT_EQ(std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d%2d", &year, &month, &day,
                          &hour, &minute, &second, &sign, &hours, &minutes),
              9)
        << text;
    ASSERT_TRUE(sign == '+' || sign == '-') << text;

    // The fields go by position: the 0 after the month is the day of the week, which the
    // conversion ignores, and the last is the milliseconds.
    const SYSTEMTIME local{static_cast<WORD>(year),
                           static_cast<WORD>(month),
                           0,
                           static_cast<WORD>(day),
                           static_cast<WORD>(hour),
                           static_cast<WORD>(minute),
                           static_cast<WORD>(second),
                           0};
    FILETIME local_ticks{};
    ASSERT_NE(::SystemTimeToFileTime(&local, &local_ticks), 0) << text;
    FILETIME now_ticks{};
    ::GetSystemTimeAsFileTime(&now_ticks);
    // Joins the two halves of the 100 ns ticks and divides them down to whole seconds.
    const auto seconds_of = [](const FILETIME& time) {
        return static_cast<long long>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                      time.dwLowDateTime) /
               10'000'000;
    };
    // The sign covers hours and minutes together: -0330 is -12600 seconds. Taking the offset away
    // from local time gives UTC, here 12600 seconds later.
    const long long offset = (sign == '-' ? -1 : 1) * (hours * 3600LL + minutes * 60LL);
    const long long utc = seconds_of(local_ticks) - offset;
    // Leaves room for whole seconds being cut off and for the time between the call and the clock
    // reading, while a wrong offset would be out by many minutes.
    EXPECT_LE(std::llabs(seconds_of(now_ticks) - utc), 5) << text;
}

TEST_F(Win32SystemTest, PrintingWritesTheBytesAsTheyAre) {
    // Fifteen bytes with a single LF, a CR LF and a NUL. Output in text mode would turn the LF
    // into CR LF, and output that stops at a NUL would lose "end".
    const std::string text("line\nnext\r\n\0end", 15);
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        {
            const TestHandle file(::CreateFileA(at("CONSOLE.TXT").c_str(), GENERIC_WRITE, 0,
                                                nullptr, CREATE_ALWAYS, 0, nullptr));
            ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
            // Undone before the file closes, as it is declared later. The content is read only
            // after this block, when the file is closed.
            const ScopedStandardHandle redirected(which, file.get());
            if (which == STD_OUTPUT_HANDLE) {
                system_.print(text);
            } else {
                system_.print_error(text);
            }
        }
        EXPECT_EQ(content_of("CONSOLE.TXT"), text) << "handle " << which;
    }
    // Nowhere to write is no failure.
    const ScopedStandardHandle closed(STD_OUTPUT_HANDLE, INVALID_HANDLE_VALUE);
    // Passes if nothing is raised: a board program may be started without a console, and that must
    // not end it.
    system_.print(text);
}

}  // namespace
}  // namespace quillbox::stages
