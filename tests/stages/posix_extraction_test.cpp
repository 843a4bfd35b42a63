#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "stages/posix/posix_system.hpp"

namespace quillbox::stages {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An extractor's side of the system: its scratch directory, its run with its output caught,
// and the removal of what it left.
class PosixExtractionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillbox-extract.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    CaughtRun run(const std::string& script, std::chrono::milliseconds limit = 10s,
                  std::size_t output_limit = 4096) {
        return system_.run_caught({"sh", {"-c", script, "extractor"}, {}}, root_.string(),
                                  std::chrono::steady_clock::now() + limit, output_limit);
    }

    PosixSystem system_{{}};
    fs::path root_;
};

TEST_F(PosixExtractionTest, RunsInItsDirectoryWithoutAShellAndCatchesItsOutputUpToTheLimit) {
    const CaughtRun ran = run("pwd; echo to error >&2; read line || echo no input; exit 3");
    EXPECT_EQ(ran.exit_code, 3);
    EXPECT_EQ(ran.output, root_.string() + "\nto error\nno input\n");

    // Each word is one argument as it stands: nothing reads ; or $ in it.
    const CaughtRun echoed =
        system_.run_caught({"echo", {"a;b", "$HOME", "{}"}, {}}, root_.string(),
                           std::chrono::steady_clock::now() + 10s, 4096);
    EXPECT_EQ(echoed.exit_code, 0);
    EXPECT_EQ(echoed.output, "a;b $HOME {}\n");

    const CaughtRun chatty = run("head -c 100000 /dev/zero | tr '\\0' x", 10s, 100);
    EXPECT_EQ(chatty.exit_code, 0);
    EXPECT_EQ(chatty.output, std::string(100, 'x'));
    // All it wrote before it ended, however fast it ended.
    const CaughtRun quick = run("head -c 60000 /dev/zero | tr '\\0' y", 10s, 100000);
    EXPECT_EQ(quick.output, std::string(60000, 'y'));

    EXPECT_THROW(system_.run_caught({"no-such-extractor-here", {}, {}}, root_.string(),
                                    std::chrono::steady_clock::now() + 10s, 100),
                 SystemFailure);
}

TEST_F(PosixExtractionTest, AnExtractorThatHangsIsStoppedAtItsDeadlineWithAllItStarted) {
    const auto started = std::chrono::steady_clock::now();
    const CaughtRun ran = run("echo started; sleep 60 & echo $! > child; wait", 500ms);
    EXPECT_EQ(ran.exit_code, std::nullopt);
    EXPECT_EQ(ran.output, "started\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    std::string child;
    std::ifstream(root_ / "child") >> child;
    ASSERT_FALSE(child.empty());
    // The sleep it left behind went with it: gone, or a zombie left for its new parent.
    std::string state;
    for (int tries = 0; tries < 100; ++tries) {
        state.clear();
        std::ifstream("/proc/" + child + "/stat") >> state >> state >> state;
        if (state.empty() || state == "Z") {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(state.empty() || state == "Z") << state;
}

TEST_F(PosixExtractionTest, AScratchDirectoryIsFreshAndPrivateAndGoesWithoutFollowingLinks) {
    ::setenv("TMPDIR", root_.c_str(), 1);
    const std::string first = system_.make_scratch_directory();
    const std::string second = system_.make_scratch_directory();
    ::unsetenv("TMPDIR");
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), root_);
    EXPECT_TRUE(fs::is_empty(first));
    struct stat status {};
    ASSERT_EQ(::stat(first.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // What an extractor may leave: links out of the directory, a directory it took its own
    // rights away from, a deep tree.
    fs::create_directory(root_ / "outside");
    std::ofstream(root_ / "outside" / "KEEP.TXT") << "not the extractor's";
    fs::create_directory_symlink(root_ / "outside", fs::path(first) / "LINKED");
    fs::create_symlink(root_ / "outside" / "KEEP.TXT", fs::path(first) / "FILE_ID.DIZ");
    fs::create_directories(fs::path(first) / "a" / "b" / "c");
    std::ofstream(fs::path(first) / "a" / "b" / "c" / "DEEP.TXT") << "deep";
    fs::create_directory(fs::path(first) / "SEALED");
    std::ofstream(fs::path(first) / "SEALED" / "INSIDE.TXT") << "sealed";
    fs::permissions(fs::path(first) / "SEALED", fs::perms::none);

    system_.remove_tree(first);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(root_ / "outside" / "KEEP.TXT"));
    EXPECT_THROW(system_.remove_tree(first), SystemFailure);
    // A link in the directory's own place is not followed either.
    fs::create_directory_symlink(root_ / "outside", root_ / "link-to-outside");
    EXPECT_THROW(system_.remove_tree((root_ / "link-to-outside").string()), SystemFailure);
    EXPECT_TRUE(fs::exists(root_ / "outside" / "KEEP.TXT"));
    system_.remove_tree(second);
}

}  // namespace
}  // namespace quillbox::stages
