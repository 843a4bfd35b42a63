// QuillBox and the stages program over one table of caller names on each system: the first stage
// refuses every caller name QuillBox would run no second stage for, and QuillBox's command is
// held to the 124 characters the board's rule allows.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "board/caller_name.hpp"
#include "board/second_stage_command.hpp"
#include "board/two_programs.hpp"
#include "stages/door_sys.hpp"
#include "support/node_files.hpp"

namespace quillbox::board {
namespace {

struct OnSystem {
    const char* name;
    std::string_view refused;
};

const OnSystem systems[] = {{"POSIX", refused_in_caller_names_on_posix},
                            {"Windows", refused_in_caller_names_on_windows}};

testing::QuillBoxOutcome quillbox_with_caller(const std::string& caller, std::string_view refused,
                                              const std::string& file_id_diz = "Star Trader\r\n") {
    return testing::run_quillbox({"C:\\FILES\\UPLOADS\\NEWGAME.ZIP",
                                  {"C:\\FILES\\UPLOADS\\"},
                                  caller,
                                  refused,
                                  file_id_diz});
}

bool first_stage_takes_caller(const std::string& caller, std::string_view refused) {
    return stages::judge_drop_file(quillbox::testing::door_sys(caller), "DOOR.SYS", refused)
        .drop_file.has_value();
}

TEST(CallerNameAgreement, EachRefusedCharacterIsRefusedByBothProgramsOnItsSystem) {
    // Every character either system refuses, and a few neither does.
    const std::string characters = std::string(refused_in_caller_names_on_windows) + "!$'()*,;=";
    for (const OnSystem& system : systems) {
        for (const char character : characters) {
            if (character == '\r' || character == '\n') {
                continue;  // Line ends, below.
            }
            const std::string caller = std::string("JOHN ") + character + " SMITH";
            SCOPED_TRACE(std::string(system.name) + ": " + caller);
            const bool refused = system.refused.find(character) != std::string_view::npos;
            const testing::QuillBoxOutcome quillbox = quillbox_with_caller(caller, system.refused);
            EXPECT_EQ(quillbox.command.has_value(), !refused) << quillbox.console;
            if (refused) {
                EXPECT_NE(quillbox.console.find("ERROR: Unable to open QUILBX2.BAT"),
                          std::string::npos)
                    << quillbox.console;
            } else {
                EXPECT_EQ(quillbox.command, "QUILBX2 1 X " + caller);
            }
            EXPECT_EQ(first_stage_takes_caller(caller, system.refused), !refused);
        }
    }
}

TEST(CallerNameAgreement, ALineBreakInTheCallerNameIsRefusedByTheFirstStageOnBothSystems) {
    // A CR stays in a line only after an LF that ended nothing. QuillBox on POSIX would start the
    // second stage with the break in its command; the first stage never lets it get that far.
    for (const std::string& caller : {std::string("JOHN\nSMITH"), std::string("JOHN\n\rSMITH")}) {
        for (const OnSystem& system : systems) {
            SCOPED_TRACE(std::string(system.name) + ": " + ::testing::PrintToString(caller));
            const testing::QuillBoxOutcome quillbox = quillbox_with_caller(caller, system.refused);
            EXPECT_EQ(quillbox.command.has_value(),
                      system.refused == refused_in_caller_names_on_posix);
            EXPECT_FALSE(first_stage_takes_caller(caller, system.refused));
        }
    }
}

TEST(CallerNameAgreement, TheCommandIsHeldTo124CharactersWhateverTheCallerName) {
    const struct {
        const char* flag;
        std::string file_id_diz;
    } descriptions[] = {{"X", "Star Trader\r\n"}, {"/E", "Star Trader\r\nA space game\r\n"}};
    for (const auto& description : descriptions) {
        const std::size_t before_caller =
            std::string("QUILBX2 1 ").size() + std::string_view(description.flag).size() + 1;
        for (std::size_t length = longest_second_stage_command - before_caller - 2;
             length <= longest_second_stage_command - before_caller + 2; ++length) {
            const std::string caller(length, 'J');
            const std::string command = second_stage_command(1, description.flag, caller);
            SCOPED_TRACE(command.size());
            const bool runs = command.size() <= longest_second_stage_command;
            EXPECT_EQ(judge_second_stage_command(command, caller, refused_in_caller_names_on_posix),
                      runs ? SecondStageCommandFault::none : SecondStageCommandFault::too_long);
            const testing::QuillBoxOutcome quillbox =
                testing::run_quillbox({"C:\\FILES\\UPLOADS\\NEWGAME.ZIP",
                                       {"C:\\FILES\\UPLOADS\\"},
                                       caller,
                                       refused_in_caller_names_on_posix,
                                       description.file_id_diz});
            EXPECT_EQ(quillbox.command, runs ? std::optional<std::string>(command) : std::nullopt)
                << quillbox.console;
        }
    }
}

}  // namespace
}  // namespace quillbox::board
