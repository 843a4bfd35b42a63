/*
 * Holds the manual page and the two sysop guides against the tables the program itself works from:
 * its settings, its exit codes and the names of its commands and options on each system. The
 * documents are read from the source tree as text, and small helpers bring the page's tags and the
 * program's names into one form before they are compared. A setting or exit code added to the
 * program therefore fails here until the documents tell of it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "stages/settings.hpp"
#include "support/documentation.hpp"

namespace quillbox::stages {
namespace {

using testing::entry_tags;
using testing::names_in_code;
using testing::section_lines;
using testing::source_file;
using testing::tag_text;

bool holds(const std::vector<std::string>& tags, const std::string& tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// A setting's name as a manual page's tag shows it: QUILLBOX_DRIVE_<letter> is
// QUILLBOX_DRIVE_ in bold and letter in italics.
std::string as_tag(std::string_view name) {
    std::string tag(name);
    // Only the brackets go: QUILLBOX_DRIVE_<letter> becomes QUILLBOX_DRIVE_letter, and a name
    // without brackets stays as it is.
    std::erase(tag, '<');
    std::erase(tag, '>');
    return tag;
}

// The exit statuses of EXIT STATUS by the command each list follows ("Of first:").
std::map<std::string, std::vector<std::string>> exit_statuses_by_command(const std::string& page) {
    const std::vector<std::string> lines = section_lines(page, "EXIT STATUS");
    std::map<std::string, std::vector<std::string>> statuses;
    std::string command;
    // Each match reads the line after it, so the loop stops one line early. Writing the bound as
    // at + 1 also keeps an empty section from wrapping size() - 1 around to a huge number.
    for (std::size_t at = 0; at + 1 < lines.size(); ++at) {
        if (lines[at] == "Of") {
            command = tag_text(lines[at + 1]);
            // Cuts the blanks and colons at the end: in "first:" the last other character is at 4,
            // so the text is erased from 5 on. With no other character, npos + 1 is 0 and the
            // command becomes empty.
            command.erase(command.find_last_not_of(" :") + 1);
        } else if (lines[at] == ".TP") {
            // The status belongs to the command named last, so the page must name a command before
            // its list.
            statuses[command].push_back(tag_text(lines[at + 1]));
        }
    }
    return statuses;
}

TEST(Documentation, TheManualPageGivesEverySetting) {
    const std::vector<std::string> environment =
        entry_tags(source_file("man/quillbox-stages.1"), "ENVIRONMENT");
    for (const Setting& setting : settings()) {
        EXPECT_TRUE(holds(environment, as_tag(setting.name))) << setting.name;
    }
}

TEST(Documentation, TheManualPageGivesEveryExitStatusOfEachCommand) {
    const std::map<std::string, std::vector<std::string>> statuses =
        exit_statuses_by_command(source_file("man/quillbox-stages.1"));
    const struct {
        std::string command;
        std::span<const ExitCode> codes;
    } commands[] = {
        {"first", first_stage_exit_codes()},
        {"second", second_stage_exit_codes()},
        {"make-filearea", make_file_area_exit_codes()},
        {"sets", sets_exit_codes()},
    };
    for (const auto& each : commands) {
        SCOPED_TRACE(each.command);
        // Stops the test here when the page has no list for the command, since at() below would
        // throw.
        ASSERT_TRUE(statuses.contains(each.command));
        for (const ExitCode& code : each.codes) {
            EXPECT_TRUE(holds(statuses.at(each.command), std::to_string(code.code))) << code.code;
        }
    }
}

TEST(Documentation, EachSysopGuideNamesEverySettingOfItsSystemAndNoOther) {
    const struct {
        BoardSystem system;
        const char* guide;
    } guides[] = {
        {BoardSystem::posix, "docs/linux-sysop.md"},
        {BoardSystem::windows, "docs/windows-sysop.md"},
    };
    for (const auto& each : guides) {
        SCOPED_TRACE(each.guide);
        const std::string guide = source_file(each.guide);
        for (const Setting& setting : settings()) {
            // An equality, so it works both ways: a setting with a default on this system must be
            // named in the guide, and one without must not be.
            EXPECT_EQ(names_in_code(guide, setting.name),
                      setting.default_on(each.system).has_value())
                << setting.name;
        }
    }
}

TEST(Documentation, EachSysopGuideTellsHowToListAndRemoveTheSetsOnItsSystem) {
    const struct {
        BoardSystem system;
        const char* guide;
    } guides[] = {
        {BoardSystem::posix, "docs/linux-sysop.md"},
        {BoardSystem::windows, "docs/windows-sysop.md"},
    };
    for (const auto& each : guides) {
        SCOPED_TRACE(each.guide);
        const std::string guide = source_file(each.guide);
        const EntryNames& names = entry_names(each.system);
        const std::string command = std::string(names.stages_program) + " sets";
        // The line end matters: without it, the same command followed by an option would pass for
        // the plain one that lists the sets. The options below are followed by a space, so a
        // longer option that merely begins alike does not count.
        EXPECT_NE(guide.find(command + "\n"), std::string::npos);
        EXPECT_NE(guide.find(command + " " + std::string(names.remove_older_than_option) + " "),
                  std::string::npos);
        EXPECT_NE(guide.find(command + " " + std::string(names.remove_option) + " "),
                  std::string::npos);
    }
}

TEST(Documentation, TheWindowsGuideSpeaksOfWindowsAlone) {
    const std::string guide = source_file("docs/windows-sysop.md");
    const EntryNames& posix = entry_names(BoardSystem::posix);
    for (const std::string_view foreign :
         {posix.stages_program, posix.first_stage, posix.retry_option, posix.second_stage,
          posix.older_than_option, posix.remove_option, std::string_view("command-interpreter"),
          std::string_view("Linux"), std::string_view("cmake"), std::string_view("apt-get")}) {
        // Finds the word anywhere, even inside a longer one, but only in this case.
        EXPECT_EQ(guide.find(foreign), std::string::npos) << foreign;
    }
}

}  // namespace
}  // namespace quillbox::stages
