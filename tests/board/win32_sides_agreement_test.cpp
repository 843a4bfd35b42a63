// The Windows sides of both programs: they refuse the same caller characters.
#include <gtest/gtest.h>

#include "board/caller_name.hpp"
#include "quillbox/platform/win32/win32_platform.hpp"
#include "stages/win32/win32_system.hpp"

namespace quillbox::board {
namespace {

TEST(Win32SidesAgreement, BothRefuseTheSameCallerCharacters) {
    stages::Win32System system(0, nullptr);
    Win32Platform platform;
    EXPECT_EQ(system.conventions().refused_in_caller_names, refused_in_caller_names_on_windows);
    EXPECT_EQ(platform.interpreter_syntax(), refused_in_caller_names_on_windows);
}

}  // namespace
}  // namespace quillbox::board
