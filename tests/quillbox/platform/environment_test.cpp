#include "quillbox/platform/environment.hpp"

#include <gtest/gtest.h>

#include "support/fake_platform.hpp"

namespace quillbox {
namespace {

TEST(Environment, FirstEntryWithTheExactNameAndEqualsSignGivesTheValue) {
    testing::FakePlatform platform;
    platform.variables = {"WCNODEIDX=9", "wcnodeid=8", "WCNODEID", "WCNODEID= 3 =x", "WCNODEID=4"};
    EXPECT_EQ(find_variable(platform, "WCNODEID"), " 3 =x");
    EXPECT_EQ(find_variable(platform, "COMSPEC"), std::nullopt);
    EXPECT_EQ(variable_value(platform, "COMSPEC"), "");
}

TEST(Environment, NamesFollowThePlatformsLetterCaseRule) {
    const struct {
        const char* name;
        bool ignore_case;
        std::optional<std::string> comspec;
    } cases[] = {
        {"exact case", false, "EXACT"},
        {"ignoring case, first entry wins", true, "MIXED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakePlatform platform;
        platform.names_ignore_case = c.ignore_case;
        platform.variables = {"COMSPE=0", "ComSpec=MIXED", "COMSPEC=EXACT", "comspec=LOWER"};
        EXPECT_EQ(find_variable(platform, "COMSPEC"), c.comspec);
        EXPECT_EQ(find_variable(platform, "COMSPECX"), std::nullopt);
    }
}

TEST(Environment, AnEmptyValueIsStillAnEntry) {
    testing::FakePlatform platform;
    platform.variables = {"COMSPEC="};
    EXPECT_EQ(find_variable(platform, "COMSPEC"), "");
}

}  // namespace
}  // namespace quillbox
