/*
 * Checks, one command line at a time, that command_tail_of drops the program name with the spaces
 * after it and keeps the rest unchanged.
 */
#include "quillbox/platform/win32/win32_command_tail.hpp"

#include <gtest/gtest.h>

namespace quillbox::win32 {
namespace {

TEST(Win32CommandTail, IsWhatFollowsTheProgramNameAndItsBlanks) {
    // Only spaces are skipped, so a tab ends the name but stays in the tail. A closing quote ends
    // the name even with no blank after it.
    const struct {
        const char* command_line;
        const char* tail;
    } cases[] = {
        {"QUILLBOX.EXE C:\\UP\\A.ZIP", "C:\\UP\\A.ZIP"},
        {"QUILLBOX.EXE    C:\\UP\\A.ZIP  X ", "C:\\UP\\A.ZIP  X "},
        {"\"C:\\BBS DIR\\QUILLBOX.EXE\" C:\\UP\\A.ZIP", "C:\\UP\\A.ZIP"},
        {"\"C:\\BBS\\QUILLBOX.EXE\"C:\\UP\\A.ZIP", "C:\\UP\\A.ZIP"},
        {"QUILLBOX.EXE\tC:\\UP\\A.ZIP", "\tC:\\UP\\A.ZIP"},
        {"QUILLBOX.EXE \tC:\\UP\\A.ZIP", "\tC:\\UP\\A.ZIP"},
        {"QUILLBOX.EXE \"C:\\UP\\A B.ZIP\" /?", "\"C:\\UP\\A B.ZIP\" /?"},
        {"QUILLBOX.EXE", ""},
        {"QUILLBOX.EXE   ", ""},
        {"\"C:\\BBS DIR\\QUILLBOX.EXE", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command_line);
        EXPECT_EQ(command_tail_of(c.command_line), c.tail);
    }
}

}  // namespace
}  // namespace quillbox::win32
