// The codes the POSIX platform raises when a system call fails, met by failing the real calls
// one at a time with chosen errno values while the platform works on a real drive directory.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "quillbox/errors/raised_error.hpp"
#include "quillbox/platform/failing_system_calls.hpp"
#include "quillbox/platform/posix/posix_platform.hpp"
#include "support/raised_code.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using testing::SystemCall;
namespace code = error_code;

char program_name[] = "quillbox";

// What the platform is asked to do while one of its calls fails.
enum class Task {
    // NODE\DOOR.SYS, spelled as on the drive: openat 1 opens NODE, openat 2 the file.
    open_for_reading,
    // NODE\door.sys: openat 2 misses, openat 3 lists NODE, openat 4 opens the file.
    open_for_reading_in_other_case,
    // NODE\NEW.TMP, which does not exist yet: fstatat 1 looks for it, openat 3 creates it.
    open_for_writing,
    read,
    write,
    close,
    // NODE\DOOR.SYS: fstatat 1 looks at it, unlinkat 1 removes it.
    remove,
    console_write,
    // /bin/true as COMSPEC.
    run_interpreter,
};

const char* name_of(Task task) {
    constexpr const char* names[] = {"open for reading",
                                     "open for reading in another case",
                                     "open for writing",
                                     "read",
                                     "write",
                                     "close",
                                     "remove",
                                     "console write",
                                     "run the interpreter"};
    return names[static_cast<int>(task)];
}

// What the console writes gets through to /dev/null until the end of the scope, not into the
// test's own output.
class StdoutToNull {
  public:
    StdoutToNull() : saved_(::dup(STDOUT_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~StdoutToNull() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    StdoutToNull(const StdoutToNull&) = delete;
    StdoutToNull& operator=(const StdoutToNull&) = delete;

  private:
    int saved_;
};

class SystemCallFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillbox-faults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        drive_ = pattern;
        fs::create_directory(drive_ / "NODE");
        std::ofstream(drive_ / "NODE" / "DOOR.SYS") << "COM1:\r\n";
        ::setenv("QUILLBOX_DRIVE", drive_.c_str(), 1);
    }
    void TearDown() override {
        testing::stop_failing_system_calls();
        ::unsetenv("QUILLBOX_DRIVE");
        fs::remove_all(drive_);
    }

    // The code the task raised with the given call failing; 0 when it went through.
    ErrorCode code_of(Task task, SystemCall call, int nth, int error) {
        PosixPlatform platform(1, argv_);
        std::optional<FileHandle> file;
        if (task == Task::read) {
            file = platform.open(DosPath{{"NODE", "DOOR.SYS"}}, OpenMode::read);
        } else if (task == Task::write || task == Task::close) {
            file = platform.open(DosPath{{"NODE", "NEW.TMP"}}, OpenMode::write);
        }
        testing::fail_system_call(call, nth, error);
        const ErrorCode raised = testing::code_raised_by([&] { run(platform, task, file); });
        testing::stop_failing_system_calls();
        if (file && task != Task::close) {
            platform.close(*file);
        }
        return raised;
    }

  private:
    static void run(PosixPlatform& platform, Task task, std::optional<FileHandle>& file) {
        char buffer[16];
        switch (task) {
            case Task::open_for_reading:
                platform.close(platform.open(DosPath{{"NODE", "DOOR.SYS"}}, OpenMode::read));
                break;
            case Task::open_for_reading_in_other_case:
                platform.close(platform.open(DosPath{{"NODE", "door.sys"}}, OpenMode::read));
                break;
            case Task::open_for_writing:
                platform.close(platform.open(DosPath{{"NODE", "NEW.TMP"}}, OpenMode::write));
                break;
            case Task::read:
                if (platform.read(*file, buffer, sizeof buffer) != 7) {
                    throw RaisedError(code::internal_error);
                }
                break;
            case Task::write:
                platform.write(*file, "x");
                break;
            case Task::close:
                platform.close(*std::exchange(file, std::nullopt));
                break;
            case Task::remove:
                platform.remove(DosPath{{"NODE", "DOOR.SYS"}});
                break;
            case Task::console_write: {
                const StdoutToNull quiet;
                platform.console_write("x");
                break;
            }
            case Task::run_interpreter:
                platform.run_interpreter("/bin/true", "DIR");
                break;
        }
    }

    char* argv_[2] = {program_name, nullptr};
    fs::path drive_;
};

// EXDEV stands for any errno value the program does not list for that kind of call.
TEST_F(SystemCallFaultTest, EachFailingCallRaisesTheCodeOfItsKindOfOperation) {
    const struct {
        Task task;
        SystemCall call;
        int nth;
        int error;
        ErrorCode code;
    } cases[] = {
        {Task::open_for_reading, SystemCall::openat, 2, EMFILE, code::too_many_files},
        {Task::open_for_reading, SystemCall::openat, 2, EACCES, code::path_file_access_error},
        {Task::open_for_reading, SystemCall::openat, 2, ETXTBSY, code::permission_denied},
        {Task::open_for_reading, SystemCall::openat, 2, ENAMETOOLONG, code::bad_file_name},
        {Task::open_for_reading, SystemCall::openat, 2, ENXIO, code::device_unavailable},
        {Task::open_for_reading, SystemCall::openat, 2, EIO, code::device_io_error},
        {Task::open_for_reading, SystemCall::openat, 2, ENOMEM, code::out_of_memory},
        {Task::open_for_reading, SystemCall::openat, 2, EXDEV, code::file_not_found},
        // A directory on the way.
        {Task::open_for_reading, SystemCall::openat, 1, EACCES, code::path_file_access_error},
        {Task::open_for_reading, SystemCall::openat, 1, ENOTDIR, code::path_not_found},
        {Task::open_for_reading, SystemCall::openat, 1, EMFILE, code::too_many_files},
        // Listing the directory to match the name ignoring case.
        {Task::open_for_reading_in_other_case, SystemCall::openat, 3, EMFILE, code::too_many_files},
        {Task::open_for_reading_in_other_case, SystemCall::getdents64, 1, EIO,
         code::device_io_error},
        {Task::open_for_reading_in_other_case, SystemCall::getdents64, 2, ENOMEM,
         code::out_of_memory},
        {Task::open_for_reading_in_other_case, SystemCall::openat, 4, EACCES,
         code::path_file_access_error},
        {Task::open_for_writing, SystemCall::openat, 3, ENOSPC, code::too_many_files},
        {Task::open_for_writing, SystemCall::openat, 3, EROFS, code::permission_denied},
        {Task::open_for_writing, SystemCall::openat, 3, EACCES, code::path_file_access_error},
        {Task::open_for_writing, SystemCall::openat, 3, EIO, code::device_io_error},
        {Task::open_for_writing, SystemCall::openat, 3, EXDEV, code::too_many_files},
        {Task::open_for_writing, SystemCall::fstatat, 1, EIO, code::device_io_error},
        {Task::open_for_writing, SystemCall::getdents64, 1, EIO, code::device_io_error},
        {Task::read, SystemCall::read, 1, EIO, code::device_io_error},
        {Task::read, SystemCall::read, 1, EAGAIN, code::permission_denied},
        {Task::read, SystemCall::read, 1, ENOMEM, code::out_of_memory},
        {Task::read, SystemCall::read, 1, EXDEV, code::path_file_access_error},
        {Task::write, SystemCall::write, 1, ENOSPC, code::disk_full},
        {Task::write, SystemCall::write, 1, EFBIG, code::disk_full},
        {Task::write, SystemCall::write, 1, EROFS, code::permission_denied},
        {Task::write, SystemCall::write, 1, EIO, code::device_fault},
        {Task::write, SystemCall::write, 1, EXDEV, code::path_file_access_error},
        {Task::close, SystemCall::close, 1, EIO, code::device_fault},
        {Task::close, SystemCall::close, 1, EDQUOT, code::disk_full},
        {Task::remove, SystemCall::unlinkat, 1, EBUSY, code::path_file_access_error},
        {Task::remove, SystemCall::unlinkat, 1, EROFS, code::permission_denied},
        {Task::remove, SystemCall::unlinkat, 1, EIO, code::device_io_error},
        {Task::remove, SystemCall::unlinkat, 1, EXDEV, code::file_not_found},
        {Task::remove, SystemCall::fstatat, 1, EIO, code::device_io_error},
        {Task::console_write, SystemCall::write, 1, ENOSPC, code::disk_full},
        {Task::console_write, SystemCall::write, 1, EAGAIN, code::permission_denied},
        {Task::console_write, SystemCall::write, 1, EXDEV, code::device_io_error},
        // No memory or no process slot for the interpreter is 7; anything else is 5.
        {Task::run_interpreter, SystemCall::execve, 1, ENOMEM, code::out_of_memory},
        {Task::run_interpreter, SystemCall::execve, 1, EAGAIN, code::out_of_memory},
        {Task::run_interpreter, SystemCall::execve, 1, ENOEXEC, code::illegal_function_call},
        {Task::run_interpreter, SystemCall::waitpid, 1, ECHILD, code::illegal_function_call},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(code_of(c.task, c.call, c.nth, c.error), c.code)
            << name_of(c.task) << ", call " << static_cast<int>(c.call) << " #" << c.nth
            << " failing with " << c.error;
    }
}

// A call a signal interrupted is made again, and the operation goes through.
TEST_F(SystemCallFaultTest, InterruptedCallsAreMadeAgain) {
    const struct {
        Task task;
        SystemCall call;
    } cases[] = {
        {Task::read, SystemCall::read},
        {Task::write, SystemCall::write},
        {Task::console_write, SystemCall::write},
        {Task::run_interpreter, SystemCall::waitpid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(code_of(c.task, c.call, 1, EINTR), 0) << name_of(c.task);
    }
}

// However its wait ends, the interpreter has been reaped when the platform returns.
TEST_F(SystemCallFaultTest, InterpreterIsReapedWhenItsWaitFails) {
    for (const int error : {EINTR, ECHILD}) {
        code_of(Task::run_interpreter, SystemCall::waitpid, 1, error);
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << error;
        EXPECT_EQ(errno, ECHILD) << error;
    }
}

}  // namespace
}  // namespace quillbox
