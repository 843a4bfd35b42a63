/*
 * Checks the help texts of the program and its commands against the tables they describe:
 * settings, exit codes and the entry names of each system. Both systems are tested in one run,
 * because the system is an argument of the usage functions and not a property of the build. Since
 * the texts are filled to a width, phrases are looked for in an unfilled copy, while layout is
 * checked on the lines as printed. The last test goes through run_command with a FakeSystem and
 * compares what is printed, and where, with those same texts.
 */
#include "stages/usage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "stages/commands.hpp"
#include "stages/fake_system.hpp"
#include "stages/settings.hpp"
#include "support/text_lines.hpp"

namespace quillbox::stages {
namespace {

using quillbox::testing::lines_of;
using testing::FakeSystem;

constexpr BoardSystem both_systems[] = {BoardSystem::posix, BoardSystem::windows};

BoardSystem other(BoardSystem system) {
    return system == BoardSystem::posix ? BoardSystem::windows : BoardSystem::posix;
}

std::string name_of(BoardSystem system) {
    return system == BoardSystem::posix ? "POSIX" : "Windows";
}

// Gives the FakeSystem the conventions that belong to the usage text it is compared with; a
// mismatch would make run_command print the other system's help.
const SystemConventions& conventions_of(BoardSystem system) {
    return system == BoardSystem::posix ? posix_conventions : windows_conventions;
}

// The text with each line that goes on a row or paragraph joined to it, and every run of blanks
// made one, so that a phrase reads the same wherever the filling broke it. A line indented by
// more than two columns goes on the one above; every other line starts a line of its own.
std::string unfilled(const std::string& text) {
    std::string flat;
    for (const std::string& line : lines_of(text)) {
        // A line that is empty or all blanks gives npos, which the minimum turns into the line's
        // length, so the substr below stays in range.
        const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
        // An indent of 22 goes on the line above, one of 2 starts a new line. "  NAME    says"
        // followed by a deeply indented "more" becomes "NAME says more" on one line.
        flat += indent > 2 && !flat.empty() ? " " : "\n";
        for (const char c : line.substr(indent)) {
            // Reading flat.back() needs something in flat, and the line above has just added a
            // blank or a line break.
            if (c != ' ' || flat.back() != ' ') {
                flat += c;
            }
        }
    }
    // The closing line break lets a search for a whole line, with a break on both sides, match the
    // last line too.
    return flat + "\n";
}

// The label of each row of a two-column list: what a line holds from column 3 up to the first
// double blank, for a line starting with exactly two.
std::vector<std::string> row_labels(const std::string& text) {
    std::vector<std::string> labels;
    for (const std::string& line : lines_of(text)) {
        // The size is tested before the third character is read. A third blank marks a row's
        // further line, which has no label.
        if (line.starts_with("  ") && line.size() > 2 && line[2] != ' ') {
            // For "  first   Runs it" the double blank is found at 7, so five characters from 2 on
            // give "first". With no double blank the rest of the line is the label, text included;
            // has_row allows for that.
            const std::size_t end = line.find("  ", 2);
            labels.push_back(line.substr(2, end == std::string::npos ? end : end - 2));
        }
    }
    return labels;
}

bool has_row(const std::string& text, std::string_view label) {
    for (const std::string& found : row_labels(text)) {
        // A row whose text follows right after a single blank.
        if (found == label || found.starts_with(std::string(label) + " ")) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> all_texts(BoardSystem system) {
    return {program_usage(system), first_stage_usage(system), second_stage_usage(system),
            make_file_area_usage(system), sets_usage(system)};
}

TEST(Usage, TheFirstStageListsEverySettingOfItsSystemWithItsDefaultAndNoOther) {
    for (const BoardSystem system : both_systems) {
        SCOPED_TRACE(name_of(system));
        const std::string help = first_stage_usage(system);
        const std::string flat = unfilled(help);
        for (const Setting& setting : settings()) {
            SCOPED_TRACE(std::string(setting.name));
            // A setting without a default on a system does not belong to it, and its name must
            // then be nowhere in the help, not even in running text. That search uses the plain
            // help, as a name holds no break.
            if (const std::optional<std::string_view> otherwise = setting.default_on(system)) {
                EXPECT_TRUE(has_row(help, setting.name));
                EXPECT_NE(flat.find(std::string(setting.meaning) +
                                    " (default: " + std::string(*otherwise) + ")"),
                          std::string::npos);
            } else {
                EXPECT_EQ(help.find(setting.name), std::string::npos);
            }
        }
    }
}

TEST(Usage, EveryExitCodeOfACommandHasARowWithItsMeaning) {
    // Holds the usage function and not its text, so one table serves both systems. The span only
    // refers to the exit codes and does not own them.
    struct Case {
        const char* command;
        std::string (*usage)(BoardSystem);
        std::span<const ExitCode> codes;
    };
    const Case cases[] = {
        {"first", first_stage_usage, first_stage_exit_codes()},
        {"second", second_stage_usage, second_stage_exit_codes()},
        {"make-filearea", make_file_area_usage, make_file_area_exit_codes()},
        {"sets", sets_usage, sets_exit_codes()},
    };
    for (const BoardSystem system : both_systems) {
        for (const Case& each : cases) {
            SCOPED_TRACE(name_of(system) + " " + each.command);
            const std::string help = each.usage(system);
            // Must stop the test when the heading is missing: find would give npos, and substr
            // throws for a start beyond the end.
            ASSERT_NE(help.find("\nExit codes:\n"), std::string::npos);
            const std::string flat = unfilled(help.substr(help.find("\nExit codes:\n")));
            for (const ExitCode& code : each.codes) {
                // The line breaks on both sides tie the code to the start of a line and the
                // meaning to its end. Code 2 is therefore not found inside a 12, nor a meaning
                // that goes on with more words.
                EXPECT_NE(flat.find("\n" + std::to_string(code.code) + " " +
                                    std::string(code.meaning) + "\n"),
                          std::string::npos)
                    << code.code;
            }
        }
    }
}

TEST(Usage, EachSystemSeesItsOwnNamesAndNoneOfTheOthers) {
    for (const BoardSystem system : both_systems) {
        SCOPED_TRACE(name_of(system));
        const EntryNames& own = entry_names(system);
        const EntryNames& others = entry_names(other(system));
        const std::string first = first_stage_usage(system);
        EXPECT_TRUE(first.starts_with("usage: " + std::string(own.first_stage) + " DOS-PATH"));
        EXPECT_NE(first.find(std::string(own.first_stage) + " " + std::string(own.retry_option) +
                             " KEPT\n"),
                  std::string::npos);
        EXPECT_NE(
            first.find(std::string(own.first_stage) + " " + std::string(own.help_option) + "\n"),
            std::string::npos);
        EXPECT_NE(first.find(own.upload_example), std::string::npos);
        EXPECT_TRUE(program_usage(system).starts_with("usage: " + std::string(own.stages_program) +
                                                      " first "));
        EXPECT_TRUE(
            make_file_area_usage(system).starts_with("usage: " + std::string(own.make_file_area)));
        const std::string sets = sets_usage(system);
        // The blank after the option keeps a longer option that starts with the same letters from
        // standing in for it.
        for (const std::string_view option :
             {own.older_than_option, own.remove_option, own.remove_older_than_option}) {
            EXPECT_NE(sets.find(std::string(option) + " "), std::string::npos) << option;
            EXPECT_NE(program_usage(system).find(std::string(option) + " "), std::string::npos)
                << option;
        }
        for (const std::string& text : all_texts(system)) {
            for (const std::string_view foreign :
                 {others.stages_program, others.first_stage, others.retry_option,
                  others.help_option, others.second_stage, others.quillbox_program,
                  others.older_than_option, others.remove_option}) {
                // This is a plain search for a piece of text, so it also fails when a name of one
                // system happens to be part of a longer word in the other's help. New names have
                // to differ that far.
                EXPECT_EQ(text.find(foreign), std::string::npos) << foreign << " in\n" << text;
            }
        }
    }
}

TEST(Usage, EveryLineFitsAConsoleAndTheRowsLineUp) {
    for (const BoardSystem system : both_systems) {
        for (const std::string& text : all_texts(system)) {
            SCOPED_TRACE(name_of(system) + "\n" + text);
            ASSERT_TRUE(text.ends_with("\n"));
            for (const std::string& line : lines_of(text)) {
                EXPECT_LE(line.size(), 92u) << line;
                EXPECT_FALSE(line.ends_with(" ")) << line;
            }
        }
        // A label too long for its column stands alone, and its text starts below at the column.
        const std::vector<std::string> lines = lines_of(first_stage_usage(system));
        // True from the "Environment:" heading to the next empty line; rows of other lists may
        // start their text at another column.
        bool in_settings = false;
        for (std::size_t at = 0; at < lines.size(); ++at) {
            const std::string& line = lines[at];
            if (line == "Environment:") {
                in_settings = true;
            } else if (line.empty()) {
                in_settings = false;
            } else if (in_settings && line.find(' ', 2) == std::string::npos) {
                // The text of a label that stands alone is expected on the next line, so there has
                // to be one before it is read.
                ASSERT_LT(at + 1, lines.size());
                EXPECT_EQ(lines[at + 1].find_first_not_of(' '), 22u) << lines[at + 1];
            } else if (in_settings) {
                // The label's row, or a row's further line.
                const std::size_t after_label = line[2] != ' ' ? line.find(' ', 2) : 0;
                EXPECT_EQ(line.find_first_not_of(' ', after_label), 22u) << line;
            }
        }
    }
}

TEST(Usage, EveryCommandAnswersEachWayOfAskingForHelpWithItsOwnText) {
    for (const BoardSystem system : both_systems) {
        // The empty command stands for the program called with nothing but the request for help.
        const struct {
            std::vector<std::string> command;
            std::string help;
        } cases[] = {
            {{}, program_usage(system)},
            {{"first"}, first_stage_usage(system)},
            {{"second"}, second_stage_usage(system)},
            {{"make-filearea"}, make_file_area_usage(system)},
            {{"sets"}, sets_usage(system)},
        };
        for (const auto& each : cases) {
            for (const std::string asking : {"--help", "-h", "/?"}) {
                SCOPED_TRACE(name_of(system) + " " +
                             (each.command.empty() ? "" : each.command[0] + " ") + asking);
                // A new FakeSystem for each request keeps out, err and runs to what this one call
                // did.
                FakeSystem fake(conventions_of(system));
                std::vector<std::string> arguments = each.command;
                arguments.push_back(asking);
                fake.set_arguments(arguments);
                EXPECT_EQ(run_command(fake), 0);
                EXPECT_EQ(fake.out, each.help);
                EXPECT_EQ(fake.err, "");
                EXPECT_TRUE(fake.runs.empty());
            }
        }
        // Wrong use prints the same text where the board's log catches it.
        FakeSystem fake(conventions_of(system));
        // No arguments at all is wrong use: the exit code is 2 and the text goes to the error
        // output, while help that was asked for gives 0 and goes to the normal output.
        EXPECT_EQ(run_command(fake), 2);
        EXPECT_EQ(fake.err, program_usage(system));
    }
}

}  // namespace
}  // namespace quillbox::stages
