/*
 * Looks names up in a hand-made list of NAME=value entries and shows that find_variable tells a
 * missing name from an empty value, while variable_value gives empty text for a missing one.
 */
#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include "support/fake_platform.hpp"

namespace quillbox {
namespace {

TEST(Environment, FirstEntryWithTheExactNameAndEqualsSignGivesTheValue) {
    testing::FakePlatform platform;
    // The first three entries are near misses: a longer name, another case, no equals sign.
    platform.variables = {"WCNODEIDX=9", "wcnodeid=8", "WCNODEID", "WCNODEID= 3 =x", "WCNODEID=4"};
    EXPECT_EQ(find_variable(platform, "WCNODEID"), " 3 =x");
    EXPECT_EQ(find_variable(platform, "COMSPEC"), std::nullopt);
    EXPECT_EQ(variable_value(platform, "COMSPEC"), "");
}

TEST(Environment, AnEmptyValueIsStillAnEntry) {
    testing::FakePlatform platform;
    platform.variables = {"COMSPEC="};
    EXPECT_EQ(find_variable(platform, "COMSPEC"), "");
}

}  // namespace
}  // namespace quillbox
