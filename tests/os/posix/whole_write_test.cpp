// Whole writes across what a pipe, a full disk or a signal makes of a single write call.

#include "os/posix/whole_write.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "os/posix/descriptor.hpp"
#include "os/posix/scripted_writes.hpp"

namespace quillbox::os {
namespace {

using testing::WriteOutcome;

// A pipe whose reading end gives back all that reached it once the writing end is closed.
class Pipe {
  public:
    Pipe() {
        int ends[2];
        if (::pipe(ends) == 0) {
            reading_ = Descriptor(ends[0]);
            writing_ = Descriptor(ends[1]);
        }
    }
    int writing_end() const { return writing_.get(); }
    std::string received() {
        writing_.close();
        std::string bytes;
        char buffer[256];
        ssize_t got = 0;
        while ((got = ::read(reading_.get(), buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }

  private:
    Descriptor reading_;
    Descriptor writing_;
};

constexpr std::string_view line = "FILES.BBS line for NEWGAME.ZIP\r\n";

TEST(WholeWrite, GoesOnUntilEveryByteIsTaken) {
    const struct {
        const char* what;
        std::vector<WriteOutcome> script;
        int writes;
    } cases[] = {
        {"whole at once", {}, 1},
        {"short writes", {{.most = 1}, {.most = 5}, {.most = 7}}, 4},
        {"interrupted before anything was taken", {{.error = EINTR}}, 2},
        {"short and interrupted by turns",
         {{.most = 3}, {.error = EINTR}, {.most = 1}, {.error = EINTR}, {.error = EINTR}},
         6},
    };
    for (const auto& c : cases) {
        Pipe pipe;
        ASSERT_GE(pipe.writing_end(), 0);
        testing::script_writes(c.script);
        EXPECT_EQ(write_all(pipe.writing_end(), line), 0) << c.what;
        EXPECT_EQ(testing::writes_made(), c.writes) << c.what;
        EXPECT_EQ(pipe.received(), line) << c.what;
    }
}

// The error is the one of the write that failed, and nothing more is written after it, so that
// what is on the file is what was written before.
TEST(WholeWrite, StopsAtTheFirstFailureWithItsError) {
    const struct {
        std::vector<WriteOutcome> script;
        int error;
        std::string_view written;
    } cases[] = {
        {{{.error = ENOSPC}}, ENOSPC, ""},
        {{{.most = 4}, {.error = EIO}}, EIO, line.substr(0, 4)},
        {{{.error = EINTR}, {.most = 2}, {.error = EPIPE}}, EPIPE, line.substr(0, 2)},
    };
    for (const auto& c : cases) {
        Pipe pipe;
        ASSERT_GE(pipe.writing_end(), 0);
        testing::script_writes(c.script);
        EXPECT_EQ(write_all(pipe.writing_end(), line), c.error) << c.error;
        EXPECT_EQ(testing::writes_made(), static_cast<int>(c.script.size())) << c.error;
        EXPECT_EQ(pipe.received(), c.written) << c.error;
    }
}

// Every write is a round trip on a network share; nothing to write asks nothing.
TEST(WholeWrite, NothingToWriteMakesNoCall) {
    testing::script_writes({});
    EXPECT_EQ(write_all(-1, ""), 0);
    EXPECT_EQ(testing::writes_made(), 0);
}

}  // namespace
}  // namespace quillbox::os
