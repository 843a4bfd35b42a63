// The descriptor owner: each descriptor closed exactly once, and at the moment its owner lets
// go of it, never later by another owner and never twice.

#include "os/posix/descriptor.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include <fcntl.h>

namespace quillbox::os {
namespace {

int open_null() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

bool is_open(int descriptor) {
    return ::fcntl(descriptor, F_GETFD) != -1;
}

TEST(Descriptor, ClosesWhatItHoldsWhenItGoes) {
    int number = -1;
    {
        const Descriptor owner(open_null());
        number = owner.get();
        ASSERT_TRUE(is_open(number));
    }
    EXPECT_FALSE(is_open(number));
}

TEST(Descriptor, MovingHandsTheDescriptorOverWithoutClosingIt) {
    Descriptor first(open_null());
    const int number = first.get();
    {
        const Descriptor second(std::move(first));
        EXPECT_EQ(second.get(), number);
        EXPECT_EQ(first.get(), -1);
    }
    EXPECT_FALSE(is_open(number));
}

// The descriptor held before an assignment is closed by it, at once; the one taken over stays
// open after the owner it came from is gone.
TEST(Descriptor, AssignmentClosesTheHeldDescriptorAtOnce) {
    Descriptor target(open_null());
    const int before = target.get();
    int taken = -1;
    {
        Descriptor source(open_null());
        taken = source.get();
        target = std::move(source);
        EXPECT_FALSE(is_open(before));
        EXPECT_EQ(source.get(), -1);
    }
    EXPECT_EQ(target.get(), taken);
    EXPECT_TRUE(is_open(taken));
}

TEST(Descriptor, AssignedToItselfKeepsItsDescriptorOpen) {
    Descriptor owner(open_null());
    const int number = owner.get();
    Descriptor& same = owner;
    owner = std::move(same);
    EXPECT_EQ(owner.get(), number);
    EXPECT_TRUE(is_open(number));
}

// A descriptor closed or given away is not the owner's any more: the system hands its number
// to the next open, and that file must stay open when the first owner goes.
TEST(Descriptor, NeverClosesANumberItLetGoOf) {
    int reused = -1;
    {
        Descriptor closed(open_null());
        EXPECT_EQ(closed.close(), 0);
        EXPECT_EQ(closed.get(), -1);
        EXPECT_EQ(closed.close(), 0);
        reused = open_null();
    }
    EXPECT_TRUE(is_open(reused));
    int released = -1;
    {
        Descriptor given(reused);
        released = given.release();
    }
    EXPECT_EQ(released, reused);
    EXPECT_TRUE(is_open(released));
    EXPECT_EQ(Descriptor(released).close(), 0);
    EXPECT_FALSE(is_open(released));
}

// Only close can report a network share's deferred write; its failure reaches the caller.
TEST(Descriptor, CloseGivesTheSystemsAnswer) {
    Descriptor owner(open_null());
    const int number = owner.get();
    ASSERT_EQ(::close(number), 0);
    errno = 0;
    EXPECT_EQ(owner.close(), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace quillbox::os
