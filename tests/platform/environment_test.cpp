#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include "support/fake_host.hpp"

namespace quillbox {
namespace {

TEST(Environment, FirstEntryWithTheExactNameAndEqualsSignGivesTheValue) {
    testing::FakeHost host;
    host.variables = {"WCNODEIDX=9", "wcnodeid=8", "WCNODEID", "WCNODEID= 3 =x", "WCNODEID=4"};
    EXPECT_EQ(find_variable(host, "WCNODEID"), " 3 =x");
    EXPECT_EQ(find_variable(host, "COMSPEC"), std::nullopt);
    EXPECT_EQ(variable_value(host, "COMSPEC"), "");
}

TEST(Environment, AnEmptyValueIsStillAnEntry) {
    testing::FakeHost host;
    host.variables = {"COMSPEC="};
    EXPECT_EQ(find_variable(host, "COMSPEC"), "");
}

}  // namespace
}  // namespace quillbox
