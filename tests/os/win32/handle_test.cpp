// The handle owner: each handle closed exactly once, and at the moment its owner lets go of it.

#include "os/win32/handle.hpp"

#include <gtest/gtest.h>

#include <utility>

#include <windows.h>

namespace quillbox::os {
namespace {

HANDLE new_event() {
    return ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

bool is_open(HANDLE handle) {
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != 0;
}

TEST(Handle, ClosesWhatItHoldsWhenItGoes) {
    HANDLE held = nullptr;
    {
        const Handle owner(new_event());
        held = owner.get();
        ASSERT_TRUE(is_open(held));
    }
    EXPECT_FALSE(is_open(held));
}

TEST(Handle, MovingHandsTheHandleOverWithoutClosingIt) {
    Handle first(new_event());
    const HANDLE held = first.get();
    {
        const Handle second(std::move(first));
        EXPECT_EQ(second.get(), held);
        EXPECT_FALSE(first.valid());
        EXPECT_TRUE(is_open(held));
    }
    EXPECT_FALSE(is_open(held));
}

// The handle held before an assignment is closed by it, at once; the one taken over stays open
// after the owner it came from is gone.
TEST(Handle, AssignmentClosesTheHeldHandleAtOnce) {
    Handle target(new_event());
    const HANDLE before = target.get();
    HANDLE taken = nullptr;
    {
        Handle source(new_event());
        taken = source.get();
        target = std::move(source);
        EXPECT_FALSE(is_open(before));
        EXPECT_FALSE(source.valid());
    }
    EXPECT_EQ(target.get(), taken);
    EXPECT_TRUE(is_open(taken));
}

TEST(Handle, AssignedToItselfKeepsItsHandleOpen) {
    Handle owner(new_event());
    const HANDLE held = owner.get();
    Handle& same = owner;
    owner = std::move(same);
    EXPECT_EQ(owner.get(), held);
    EXPECT_TRUE(is_open(held));
}

TEST(Handle, ReleaseGivesTheHandleAwayOpen) {
    HANDLE released = nullptr;
    {
        Handle owner(new_event());
        released = owner.release();
        EXPECT_FALSE(owner.valid());
    }
    EXPECT_TRUE(is_open(released));
    EXPECT_TRUE(Handle(released).close());
    EXPECT_FALSE(is_open(released));
}

// A failed CreateFile gives INVALID_HANDLE_VALUE and a failed CreateJobObject NULL: neither is
// closed, so closing an owner that holds one reports no failure of its own.
TEST(Handle, WhatAFailedCallGaveIsNoHandle) {
    for (const HANDLE failed : {INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
        Handle owner(failed);
        EXPECT_FALSE(owner.valid());
        ::SetLastError(ERROR_SUCCESS);
        EXPECT_TRUE(owner.close());
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    }
}

}  // namespace
}  // namespace quillbox::os
