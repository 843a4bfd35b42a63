// The stages' system when a program's start cannot be set up: each call the child makes to set
// itself up or run the program is failed in turn, and the run stops with a text a sysop can act
// on, with no program started, set up only in part, and no child left behind.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <signal.h>
#include <sys/wait.h>

#include "os/posix/spawn.hpp"
#include "stages/failing_spawn_calls.hpp"
#include "stages/posix/posix_system.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::SpawnCall;

class SpawnFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillbox-spawn-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        // As in the program, SIGPIPE is set aside, so the child has a signal to set back.
        ::signal(SIGPIPE, SIG_DFL);
        os::ignore_in_this_program(SIGPIPE);
        testing::reset_spawn_calls();
    }
    void TearDown() override {
        testing::reset_spawn_calls();
        fs::remove_all(directory_);
    }

    // A program that leaves a mark when it runs at all.
    ProgramStart marking_program() const {
        return {"/bin/sh", {"-c", "echo ran > \"$1\"", "sh", marker().string()}, {}};
    }
    fs::path marker() const { return directory_ / "RAN"; }

    // The text of the SystemFailure the start raised; empty when it raised none.
    std::string failure_of_start() {
        try {
            system_.run_within(marking_program(), 10s);
        } catch (const SystemFailure& failure) {
            return failure.what();
        }
        return {};
    }

    PosixSystem system_{{}};
    fs::path directory_;
};

TEST_F(SpawnFaultTest, EachFailingStepStopsTheStartWithWhatFailed) {
    const std::string start = "cannot start /bin/sh: ";
    const struct {
        SpawnCall call;
        int error;
        std::string text;
    } cases[] = {
        {SpawnCall::sigaction, EINVAL,
         start + "its signals could not be set back to their defaults: Invalid argument"},
        {SpawnCall::setpgid, EPERM,
         start + "its process group could not be set: Operation not permitted"},
        {SpawnCall::pthread_sigmask, EINVAL,
         start + "its signal mask could not be set: Invalid argument"},
        {SpawnCall::execve, ENOMEM, start + "Cannot allocate memory"},
    };
    for (const auto& c : cases) {
        const auto what = ::testing::Message()
                          << "call " << static_cast<int>(c.call) << " failing with " << c.error;
        testing::reset_spawn_calls();
        testing::fail_spawn_call(c.call, c.error);
        EXPECT_EQ(failure_of_start(), c.text) << what;
        const testing::SpawnCounts counts = testing::spawn_counts();
        EXPECT_EQ(counts.programs_started, 0) << what;
        EXPECT_FALSE(fs::exists(marker())) << what;
        // The child that could not run the program has been waited for already.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << what;
        EXPECT_EQ(errno, ECHILD) << what;
    }
}

// The same starts go through when nothing fails, so the counts above are counts of real
// starts: one program started, and nothing left to wait for once it ended.
TEST_F(SpawnFaultTest, StartsOnceWhenNothingFails) {
    EXPECT_EQ(failure_of_start(), "");
    const testing::SpawnCounts counts = testing::spawn_counts();
    EXPECT_EQ(counts.programs_started, 1);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_TRUE(fs::exists(marker()));
}

// run_within blocks SIGCHLD for its wait; a start that could not be set up must not leave it
// blocked, or the next wait of the program would never see its child end.
TEST_F(SpawnFaultTest, AFailedStartWithinATimeLimitPutsTheSignalMaskBack) {
    sigset_t before;
    ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &before), 0);
    for (const SpawnCall call : {SpawnCall::pthread_sigmask, SpawnCall::execve}) {
        testing::fail_spawn_call(call, EINVAL);
        EXPECT_NE(failure_of_start(), "") << static_cast<int>(call);
        sigset_t after;
        ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &after), 0);
        EXPECT_EQ(::sigismember(&after, SIGCHLD), ::sigismember(&before, SIGCHLD))
            << static_cast<int>(call);
    }
}

}  // namespace
}  // namespace quillbox::stages
