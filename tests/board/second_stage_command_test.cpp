/*
 * Pins the exact text of the command that starts the second stage, and the verdict on whether such
 * a command may run. The judge takes the command, the caller name and the refused characters as
 * separate arguments, so its cases can pair texts that do not belong together.
 */
#include "board/second_stage_command.hpp"

#include <gtest/gtest.h>

#include <string>

#include "board/caller_name.hpp"

namespace quillbox::board {
namespace {

TEST(SecondStageCommand, AreaEditFlagAndCallerNameAfterQuilbx2) {
    EXPECT_EQ(second_stage_command(2, "X", "JOHN SMITH"), "QUILBX2 2 X JOHN SMITH");
    // An empty caller name still leaves the blank after the flag, so the command ends in a space.
    EXPECT_EQ(second_stage_command(32767, "/E", ""), "QUILBX2 32767 /E ");
}

TEST(SecondStageCommand, RefusedCharacterBeforeLength) {
    // The limit itself is accepted; a single character more is too_long.
    const std::string at_limit = std::string(longest_second_stage_command, 'A');
    const std::string over_limit = at_limit + "A";
    const struct {
        const char* what;
        std::string command;
        std::string caller;
        std::string_view refused;
        SecondStageCommandFault fault;
    } cases[] = {
        {"at the limit", at_limit, "A", refused_in_caller_names_on_posix,
         SecondStageCommandFault::none},
        {"one over", over_limit, "A", refused_in_caller_names_on_posix,
         SecondStageCommandFault::too_long},
        {"a refused character in a long command", over_limit, "A|B",
         refused_in_caller_names_on_posix, SecondStageCommandFault::refused_caller_character},
        // Only the caller name is looked at for the characters.
        {"a refused character outside the caller name", "QUILBX2 1 X <", "A",
         refused_in_caller_names_on_posix, SecondStageCommandFault::none},
        {"an ampersand on POSIX", "QUILBX2 1 X A&B", "A&B", refused_in_caller_names_on_posix,
         SecondStageCommandFault::none},
        {"an ampersand on Windows", "QUILBX2 1 X A&B", "A&B", refused_in_caller_names_on_windows,
         SecondStageCommandFault::refused_caller_character},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // "A|B" beside over_limit breaks both rules, so its expected fault settles which check
        // comes first.
        EXPECT_EQ(judge_second_stage_command(c.command, c.caller, c.refused), c.fault);
    }
}

}  // namespace
}  // namespace quillbox::board
