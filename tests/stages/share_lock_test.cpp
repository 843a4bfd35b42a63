#include "stages/posix/share_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "stages/system.hpp"
#include "stages/time_limit.hpp"

namespace quillbox::stages {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::chrono::seconds longest_hold = 1h;

class ShareLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillbox-share-lock.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        list_ = (root_ / "FILES.BBS").string();
    }
    void TearDown() override { fs::remove_all(root_); }

    const std::string& list() const { return list_; }
    std::string lock() const { return list() + ".SHARE-LOCK"; }
    std::string lock_text() const {
        std::ifstream file(lock() + "/HOLDER", std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    // A lock as a stage leaves it, made the given time ago; without HOLDER when the holder is
    // empty, as one killed before it named itself leaves it.
    void leave_lock(const std::string& holder, std::chrono::seconds age = 0s) const {
        fs::create_directory(lock());
        if (!holder.empty()) {
            std::ofstream(lock() + "/HOLDER", std::ios::binary) << holder;
        }
        fs::last_write_time(lock(), fs::file_time_type::clock::now() - age);
    }
    // The failure taking the lock gives within the wait; empty when it was taken.
    std::string refusal(std::chrono::milliseconds wait) const {
        try {
            ShareLock::take(list(), wait, longest_hold);
        } catch (const SystemFailure& failure) {
            return failure.what();
        }
        return {};
    }

    fs::path root_;
    std::string list_;
};

// This process's holder text with one field's value replaced.
std::string with_field(const std::string& name, const std::string& value) {
    std::string holder = ShareLock::holder_of_this_process();
    const auto start = holder.find(name + "=") + name.size() + 1;
    const auto end = holder.find_first_of(" \n", start);
    return holder.replace(start, end - start, value);
}

pid_t gone_process() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(ShareLockTest, HeldByOneUntilItGoes) {
    auto held = ShareLock::take(list(), 0ms, longest_hold);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(lock_text(), ShareLock::holder_of_this_process());

    // The holder runs still, so it keeps the lock for all of another's wait.
    const auto before = std::chrono::steady_clock::now();
    const std::string holder = ShareLock::holder_of_this_process();
    EXPECT_EQ(refusal(100ms), "the lock " + lock() + " stood for 0 s, held by " +
                                  holder.substr(0, holder.size() - 1) +
                                  "; remove it if no stage runs there");
    EXPECT_GE(std::chrono::steady_clock::now() - before, 100ms);

    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        held.reset();
    });
    const auto waited = ShareLock::take(list(), 60s, longest_hold);
    release.join();
    ASSERT_NE(waited, nullptr);
    EXPECT_EQ(lock_text(), ShareLock::holder_of_this_process());
}

TEST_F(ShareLockTest, ReleasedLockLeavesNothing) {
    {
        const auto held = ShareLock::take(list(), 0ms, longest_hold);
        ASSERT_TRUE(fs::is_directory(lock()));
    }
    // Nor what it was renamed to on its way out.
    EXPECT_TRUE(fs::is_empty(root_));
}

// Only a holder this machine can tell is gone is taken over: a process of its own that ended,
// or one of an earlier boot. Any other machine's lock, or one naming no holder it can read, is
// waited for, until it outlived any hold a stage can make.
TEST_F(ShareLockTest, LeftLocksTakenOverOnlyWhenTheirHolderIsSurelyGone) {
    const struct {
        const char* what;
        std::string holder;
        bool taken_over;
        std::chrono::seconds age = 0s;
    } cases[] = {
        {"a process of this machine that ended", with_field("pid", std::to_string(gone_process())),
         true},
        {"an earlier boot of this machine", with_field("boot", "an-earlier-boot"), true},
        // Read to its end, though a holder ends its line.
        {"a process of this machine that ended, named with no line end",
         [] {
             std::string holder = with_field("pid", std::to_string(gone_process()));
             holder.pop_back();
             return holder;
         }(),
         true},
        {"a process of another machine", with_field("host", "another-machine"), false},
        // Its boot and process ids mean nothing here, even one that names no process here.
        {"another machine's process, of a boot and a pid unknown here",
         "host=another-machine boot=its-own-boot pid=" + std::to_string(gone_process()) + "\n",
         false},
        {"a process of this machine that runs", ShareLock::holder_of_this_process(), false},
        {"no pid", with_field("pid", ""), false},
        {"a pid that is no number", with_field("pid", "12x"), false},
        {"text of no holder", "locked\n", false},
        // Its holder may be about to name itself, or was killed before it could.
        {"no holder named", "", false},
        {"no holder named, for a moment under the longest hold", "", false, longest_hold - 60s},
        {"no holder named, for longer than any hold", "", true, longest_hold + 60s},
        {"a process of another machine, for a moment under the longest hold",
         with_field("host", "another-machine"), false, longest_hold - 60s},
        // That machine went down holding it.
        {"a process of another machine, for longer than any hold",
         with_field("host", "another-machine"), true, longest_hold + 60s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        leave_lock(c.holder, c.age);
        const std::string refused = refusal(50ms);
        if (c.taken_over) {
            EXPECT_EQ(refused, "");
            EXPECT_TRUE(fs::is_empty(root_));
        } else {
            EXPECT_NE(refused.find("the lock " + lock() + " stood"), std::string::npos) << refused;
            EXPECT_EQ(lock_text(), c.holder);
        }
        fs::remove_all(lock());
    }
}

// A wait that outlasts what the lock had left of the longest hold takes it over then, though it
// was young when first seen.
TEST_F(ShareLockTest, LockThatOutlivesTheHoldWhileWaitedForIsTakenOver) {
    for (const std::string& holder : {with_field("host", "another-machine"), std::string()}) {
        SCOPED_TRACE(holder.empty() ? "no holder named" : holder);
        leave_lock(holder, 1s);
        const auto taken = ShareLock::take(list(), 30s, 2s);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(lock_text(), ShareLock::holder_of_this_process());
    }
}

// The longest hold follows the time limit the board sets, with two minutes for the stop and the
// clocks; a limit that is no number is the default one, as the first stage runs with it.
TEST(LongestLockHold, IsTheTimeLimitWithTimeToSpare) {
    EXPECT_EQ(longest_lock_hold("60"), 180s);
    EXPECT_EQ(longest_lock_hold(std::nullopt), default_time_limit + 120s);
    EXPECT_EQ(longest_lock_hold("soon"), default_time_limit + 120s);
}

TEST_F(ShareLockTest, UnmakeableLockIsAFailure) {
    list_ = (root_ / "gone" / "FILES.BBS").string();
    EXPECT_EQ(refusal(0ms), "cannot make the lock " + lock() + ": No such file or directory");
}

}  // namespace
}  // namespace quillbox::stages
