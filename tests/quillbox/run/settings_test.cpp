/*
 * Checks the manual page and the two sysop guides against the program's own tables of settings and
 * exit statuses, so that a new table entry fails here until it is documented.
 */
#include "quillbox/run/settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/documentation.hpp"

namespace quillbox {
namespace {

using testing::entry_tags;
using testing::source_file;

// Compares whole tags, so a name that is only part of a longer tag does not count.
bool holds(const std::vector<std::string>& tags, const std::string& tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

TEST(Settings, TheManualPageGivesEverySettingAndEveryExitStatus) {
    const std::string page = source_file("man/quillbox.1");
    const std::vector<std::string> environment = entry_tags(page, "ENVIRONMENT");
    for (const Setting& setting : settings) {
        EXPECT_TRUE(holds(environment, std::string(setting.name))) << setting.name;
    }
    const std::vector<std::string> exit_status = entry_tags(page, "EXIT STATUS");
    for (const ExitStatus& status : exit_statuses) {
        EXPECT_TRUE(holds(exit_status, std::to_string(status.code))) << status.code;
    }
}

TEST(Settings, EachSysopGuideNamesEverySettingOfItsSystemAndNoOther) {
    const std::string linux_guide = source_file("docs/linux-sysop.md");
    const std::string windows_guide = source_file("docs/windows-sysop.md");
    for (const Setting& setting : settings) {
        EXPECT_TRUE(testing::names_in_code(linux_guide, setting.name)) << setting.name;
        // The equality works both ways: a posix_only setting must be absent from the Windows
        // guide, and any other setting must be in it.
        EXPECT_EQ(testing::names_in_code(windows_guide, setting.name), !setting.posix_only)
            << setting.name;
    }
}

}  // namespace
}  // namespace quillbox
