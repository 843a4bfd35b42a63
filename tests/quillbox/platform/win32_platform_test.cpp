/*
 * Runs the Windows platform against real files, handles and child processes. The fixture gives
 * each test a fresh directory and makes it the current one, which is state of the whole process,
 * so these tests cannot run side by side in threads. Files are prepared and inspected with
 * standard streams or direct Windows calls, so that a mistake in the platform's reading cannot
 * hide one in its writing. Failures are compared by the error code the platform raises.
 */
#include "quillbox/platform/win32/win32_platform.hpp"

#include <gtest/gtest.h>

#include "support/win32_scratch_directory.hpp"
#include "support/win32_standard_handle.hpp"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "quillbox/errors/raised_error.hpp"
#include "quillbox/platform/environment.hpp"
#include "support/raised_code.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using quillbox::testing::ScopedStandardHandle;
using namespace std::string_literals;

// For read and write, opening and closing the file is the whole attempt; no byte is transferred.
enum class Operation { read, write, remove };

const char* name_of(Operation operation) {
    switch (operation) {
        case Operation::read:
            return "read";
        case Operation::write:
            return "write";
        case Operation::remove:
            break;
    }
    return "remove";
}

// Each case works in a directory of its own, which is also the current directory, so that the
// DOS paths the platform is given, rooted on the current drive, lead into it.
class Win32PlatformTest : public ::testing::Test {
  protected:
    // The old current directory has to be saved before the switch, because TearDown goes back to
    // it.
    void SetUp() override {
        const std::string created = testing::make_scratch_directory("qbx");
        ASSERT_FALSE(created.empty());
        directory_ = fs::path(created);
        char saved[MAX_PATH + 1];
        ASSERT_NE(::GetCurrentDirectoryA(sizeof saved, saved), 0u);
        saved_directory_ = saved;
        ASSERT_NE(::SetCurrentDirectoryA(directory_.string().c_str()), 0);
    }

    // Windows does not remove a directory that is a process's current one, so the old directory is
    // restored before the cleanup.
    void TearDown() override {
        ::SetCurrentDirectoryA(saved_directory_.c_str());
        // A read-only file can resist deletion on Windows, so the attribute is cleared on
        // everything below the directory first.
        for (const auto& entry : fs::recursive_directory_iterator(directory_)) {
            ::SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        fs::remove_all(directory_);
    }

    fs::path at(const std::string& relative) const { return directory_ / relative; }

    // The path of a file in the case's directory, as the program forms it: no drive letter.
    DosPath dos(const std::string& relative) const {
        // Dropping two characters removes the drive: C:\TMP\Q1\A.TXT becomes \TMP\Q1\A.TXT. This
        // needs a scratch path that begins with a letter and a colon, not with a network share.
        return parse_dos_path(at(relative).string().substr(2));
    }

    void make_file(const std::string& relative, const std::string& content,
                   bool read_only = false) const {
        fs::create_directories(at(relative).parent_path());
        // The temporary stream closes at the end of this statement, so the content is complete
        // before the attribute is set. In the other order the stream could not open the file for
        // writing. Binary mode keeps line ends as given.
        std::ofstream(at(relative), std::ios::binary) << content;
        if (read_only) {
            ::SetFileAttributesA(at(relative).string().c_str(), FILE_ATTRIBUTE_READONLY);
        }
    }

    // A file that cannot be opened yields an empty string, the same as an empty file.
    std::string content_of(const std::string& relative) const {
        std::ifstream in(at(relative), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    std::string read_through_platform(const DosPath& path) {
        const FileHandle handle = platform_.open(path, OpenMode::read);
        std::string content;
        // A buffer shorter than the files makes every read after the first a partial one.
        char buffer[7];
        // A count of zero marks the end of the file and stops the loop. The 22 bytes of the
        // round-trip test take reads of 7, 7, 7 and 1 when each fills what it can.
        while (const std::size_t count = platform_.read(handle, buffer, sizeof buffer)) {
            content.append(buffer, count);
        }
        platform_.close(handle);
        return content;
    }

    // The handle must be closed before content_of looks at the file, since the platform shares an
    // open file with nobody.
    void write_through_platform(const DosPath& path, std::string_view bytes) {
        const FileHandle handle = platform_.open(path, OpenMode::write);
        platform_.write(handle, bytes);
        platform_.close(handle);
    }

    // When open raises, close is not reached, and there is no handle to give back.
    ErrorCode attempt(Operation operation, const DosPath& path) {
        return testing::code_raised_by([&] {
            switch (operation) {
                case Operation::read:
                    platform_.close(platform_.open(path, OpenMode::read));
                    break;
                case Operation::write:
                    platform_.close(platform_.open(path, OpenMode::write));
                    break;
                case Operation::remove:
                    platform_.remove(path);
                    break;
            }
        });
    }

    fs::path directory_;
    std::string saved_directory_;
    Win32Platform platform_;
};

TEST_F(Win32PlatformTest, WriteThenReadRoundTripsAndRewritingEmpties) {
    fs::create_directories(at("WC30\\WCWORK\\NODE3"));
    const DosPath door_sys = dos("WC30\\WCWORK\\NODE3\\DOOR.SYS");
    // Holds what a text mode could change or stop at: CR LF, a lone LF, LF before CR, Ctrl-Z and a
    // null byte. The s suffix keeps the null and what follows it, which a plain C string would
    // lose.
    const std::string first = "COM1:\r\n19200\n\r\x1a\0binary"s;

    write_through_platform(door_sys, first);
    EXPECT_EQ(content_of("WC30\\WCWORK\\NODE3\\DOOR.SYS"), first);
    EXPECT_EQ(read_through_platform(door_sys), first);

    // Shorter than the first content, so a file that was not emptied on opening would read back
    // with old bytes after "short".
    write_through_platform(door_sys, "short");
    EXPECT_EQ(read_through_platform(door_sys), "short");
}

TEST_F(Win32PlatformTest, FailuresCarryTheCodeOfTheirOperation) {
    make_file("NODE\\FILE.TXT", "kept");
    make_file("NODE\\READONLY.TXT", "kept", true);
    fs::create_directories(at("NODE\\SUB.DIR"));
    // The same missing directory is 76 for the opens but 53 for a removal. NUL names a device in
    // any directory, even with an extension, and is refused with 75 like a directory. Both
    // wildcard patterns would match FILE.TXT, yet they must be refused as bad names.
    const struct {
        const char* name;
        Operation operation;
        std::string path;
        ErrorCode code;
    } cases[] = {
        {"missing file", Operation::read, "NODE\\MISSING.TXT", 53},
        {"missing directory", Operation::read, "MISSING\\FILE.TXT", 76},
        {"missing directory", Operation::write, "MISSING\\FILE.TXT", 76},
        {"missing directory", Operation::remove, "MISSING\\FILE.TXT", 53},
        {"missing file", Operation::remove, "NODE\\MISSING.TXT", 53},
        {"file on the way", Operation::read, "NODE\\FILE.TXT\\X.TXT", 76},
        {"file on the way", Operation::write, "NODE\\FILE.TXT\\X.TXT", 76},
        {"directory", Operation::read, "NODE\\SUB.DIR", 75},
        {"directory", Operation::write, "NODE\\SUB.DIR", 75},
        {"directory", Operation::remove, "NODE\\SUB.DIR", 75},
        {"device NUL", Operation::read, "NODE\\NUL", 75},
        {"device NUL", Operation::write, "NODE\\NUL", 75},
        {"device NUL with an extension", Operation::write, "NODE\\NUL.TXT", 75},
        {"read-only file", Operation::write, "NODE\\READONLY.TXT", 75},
        {"read-only file", Operation::remove, "NODE\\READONLY.TXT", 75},
        {"wildcard", Operation::read, "NODE\\F*.TXT", 64},
        {"wildcard", Operation::write, "NODE\\F?LE.TXT", 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << name_of(c.operation));
        EXPECT_EQ(attempt(c.operation, dos(c.path)), c.code);
    }
    // Opening for writing empties a file, so a refusal that came too late would show here as lost
    // content.
    EXPECT_EQ(content_of("NODE\\FILE.TXT"), "kept");
    EXPECT_EQ(content_of("NODE\\READONLY.TXT"), "kept");
    EXPECT_TRUE(fs::is_directory(at("NODE\\SUB.DIR")));
}

TEST_F(Win32PlatformTest, ReadOnlyFileCanBeRead) {
    make_file("READONLY.TXT", "text\r\n", true);
    EXPECT_EQ(read_through_platform(dos("READONLY.TXT")), "text\r\n");
}

TEST_F(Win32PlatformTest, FileHeldElsewhereIsRefusedAndLeftAlone) {
    make_file("HELD.TXT", "held");
    // The share mode of 0 denies every other open until this handle is closed.
    const HANDLE holder =
        ::CreateFileA(at("HELD.TXT").string().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    for (const Operation operation : {Operation::read, Operation::write, Operation::remove}) {
        SCOPED_TRACE(name_of(operation));
        EXPECT_EQ(attempt(operation, dos("HELD.TXT")), 70);
    }
    // The holder reads from the start and must still find all four bytes, which shows that the
    // refused write did not empty the file.
    char buffer[16] = {};
    DWORD count = 0;
    EXPECT_NE(::ReadFile(holder, buffer, sizeof buffer, &count, nullptr), 0);
    EXPECT_EQ(std::string(buffer, count), "held");
    ::CloseHandle(holder);
    EXPECT_EQ(content_of("HELD.TXT"), "held");
}

TEST_F(Win32PlatformTest, FileTheProgramHoldsIsOpenToNobodyElse) {
    make_file("MINE.TXT", "mine");
    for (const OpenMode mode : {OpenMode::read, OpenMode::write}) {
        SCOPED_TRACE(mode == OpenMode::read ? "read" : "write");
        const FileHandle handle = platform_.open(dos("MINE.TXT"), mode);
        // This second open offers to share reading and writing, so a sharing violation can only
        // come from what the platform's own handle denies.
        const HANDLE other = ::CreateFileA(at("MINE.TXT").string().c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (other != INVALID_HANDLE_VALUE) {
            ::CloseHandle(other);
        }
        platform_.close(handle);
    }
}

TEST_F(Win32PlatformTest, EnvironmentHoldsTheProcessEntriesAndNamesIgnoreCase) {
    // The value contains an equals sign and a blank, so a lookup has to split at the first equals
    // sign only.
    ASSERT_NE(::SetEnvironmentVariableA("QuillBox_Probe", "a=b c"), 0);
    bool seen = false;
    // The entries are NAME=value strings in an array ended by a null pointer. Here the name must
    // keep its original case; the lookup below finds it in capitals.
    platform_.visit_environment([&](const char* const* entries) {
        for (; *entries != nullptr; ++entries) {
            seen = seen || std::string_view(*entries) == "QuillBox_Probe=a=b c";
        }
    });
    EXPECT_TRUE(seen);
    EXPECT_EQ(find_variable(platform_, "QUILLBOX_PROBE"), "a=b c");
    ::SetEnvironmentVariableA("QuillBox_Probe", nullptr);
}

// Each of them lets cmd.exe read more into the command than the words it was given.
TEST_F(Win32PlatformTest, InterpreterSyntaxHoldsWhatGivesCmdASay) {
    // The s suffix makes this a std::string, so the loop does not also visit the terminating null
    // of a literal.
    for (const char character : "<>|&^%\"\r\n"s) {
        // Printed as a number because a carriage return or line feed would garble the trace.
        SCOPED_TRACE(static_cast<int>(character));
        EXPECT_NE(platform_.interpreter_syntax().find(character), std::string_view::npos);
    }
}

TEST_F(Win32PlatformTest, InterpreterRunsTheCommandAndIsWaitedFor) {
    char system[MAX_PATH + 1];
    ASSERT_NE(::GetSystemDirectoryA(system, sizeof system), 0u);
    const std::string cmd = std::string(system) + "\\cmd.exe";
    // The brackets show where each argument begins and ends. There is no blank before the
    // redirection, since echo would write it to the file. Both names are relative and rely on the
    // child inheriting the current directory.
    make_file("RECORD.BAT", "@echo [%1] [%2] [%3]> RECORD.TXT\r\n");

    platform_.run_interpreter(cmd, "RECORD 7 /E JOHN");
    // Reading at once works only if run_interpreter returned after the batch file had finished.
    EXPECT_EQ(content_of("RECORD.TXT"), "[7] [/E] [JOHN]\r\n");
}

// The command line as the interpreter gets it, before any splitting: its own name first,
// quoted when it holds a blank, then "/C" and the command, each after one blank. cmd.exe would
// also take "/CQUILBX2", so a stand-in that keeps its raw command line tells them apart.
TEST_F(Win32PlatformTest, InterpreterCommandLineQuotesItsNameAndSeparatesTheSwitch) {
    char test_program[MAX_PATH + 1];
    ASSERT_NE(::GetModuleFileNameA(nullptr, test_program, sizeof test_program), 0u);
    const fs::path recorder =
        fs::path(test_program).parent_path() / "quillbox_command_line_recorder.exe";
    // A blank in the scratch path would force quotes in the first case too, and its expectation
    // would be wrong.
    ASSERT_EQ(directory_.string().find(' '), std::string::npos);

    const struct {
        const char* relative;
        bool quoted;
    } cases[] = {
        {"REC.EXE", false},
        {"WITH BLANK\\REC.EXE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        fs::create_directories(at(c.relative).parent_path());
        // The recorder is copied to each path because the path itself is under test: only the
        // second one contains a blank.
        fs::copy_file(recorder, at(c.relative), fs::copy_options::overwrite_existing);
        const std::string program = at(c.relative).string();

        platform_.run_interpreter(program, "QUILBX2 7 /E JOHN");

        const std::string name = c.quoted ? '"' + program + '"' : program;
        EXPECT_EQ(content_of("COMMAND_LINE.TXT"), name + " /C QUILBX2 7 /E JOHN");
    }
}

TEST_F(Win32PlatformTest, InterpreterThatCannotStartRaisesIllegalFunctionCall) {
    // The name looks like a program but the content has no executable header, so Windows refuses
    // to start it.
    make_file("TEXT.EXE", "not a program");
    const struct {
        const char* name;
        // An empty optional stands for a COMSPEC that is not set, which is a different case from
        // one set to an empty string.
        std::optional<std::string> comspec;
    } cases[] = {
        {"missing", at("MISSING.EXE").string()},
        {"not a program", at("TEXT.EXE").string()},
        {"empty", ""},
        {"no COMSPEC and no COMMAND.COM on the drive", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testing::code_raised_by([&] { platform_.run_interpreter(c.comspec, "QUILBX2"); }),
                  error_code::illegal_function_call);
    }
}

TEST_F(Win32PlatformTest, ConsoleWritePassesBytesThroughUnchanged) {
    // Opened without sharing, so the handle has to be closed before content_of can read the file.
    const HANDLE file = ::CreateFileA(at("CONSOLE.TXT").string().c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        const ScopedStandardHandle output(STD_OUTPUT_HANDLE, file);
        // The lone LF must not gain a CR, and Ctrl-Z, a byte above 127 and a null must all arrive.
        // Output that goes to a disk file does not count as interactive.
        platform_.console_write("line\r\nLF alone\n\x1a\xE9\0end"s);
        EXPECT_FALSE(platform_.console_is_interactive());
    }
    ::CloseHandle(file);
    EXPECT_EQ(content_of("CONSOLE.TXT"), "line\r\nLF alone\n\x1a\xE9\0end"s);
}

TEST_F(Win32PlatformTest, ConsoleWriteWithoutStandardOutputRaisesDeviceError) {
    // With a null handle there is nowhere to write, and the loss must be raised, not passed over
    // in silence.
    const ScopedStandardHandle output(STD_OUTPUT_HANDLE, nullptr);
    EXPECT_EQ(testing::code_raised_by([&] { platform_.console_write("lost"); }),
              error_code::device_io_error);
}

}  // namespace
}  // namespace quillbox
