#include "quillbox/platform/dos_path.hpp"

#include <gtest/gtest.h>

#include "quillbox/errors/raised_error.hpp"
#include "support/raised_code.hpp"

namespace quillbox {
namespace {

ErrorCode code_of_parsing(std::string_view text) {
    return testing::code_raised_by([&] { parse_dos_path(text); });
}

TEST(DosPath, SeparatorsAndDotsResolveInsideTheDrive) {
    const struct {
        std::string_view text;
        std::vector<std::string> names;
    } cases[] = {
        {"\\WC30\\WCWORK\\NODE3\\DOOR.SYS", {"WC30", "WCWORK", "NODE3", "DOOR.SYS"}},
        {"/wc30/WcWork//node3/", {"wc30", "WcWork", "node3"}},
        {"\\A\\.\\B\\..\\C", {"A", "C"}},
        {"\\A\\..", {}},
        {"\\NODE..\\X", {"NODE..", "X"}},
        {"\\NODE 3 \\X", {"NODE 3 ", "X"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_dos_path(c.text).names, c.names);
    }
}

TEST(DosPath, RefusesClimbingAboveTheRoot) {
    EXPECT_EQ(code_of_parsing("\\.."), error_code::path_not_found);
    EXPECT_EQ(code_of_parsing("\\WC30\\..\\..\\ETC\\PASSWD"), error_code::path_not_found);
}

TEST(DosPath, RefusesCharactersNoFileNameMayHold) {
    for (const char c : std::string_view("\"+,:;<=>[]|\t\x01\x1f")) {
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_EQ(code_of_parsing(std::string("\\WC30\\NODE") + c + "\\X"),
                  error_code::bad_file_name);
    }
    EXPECT_EQ(code_of_parsing(std::string("\\A\0B", 4)), error_code::bad_file_name);
    EXPECT_EQ(code_of_parsing("\\NODE\x80\\X"), 0);
}

TEST(DosPath, SameFileIgnoresLetterCaseOnly) {
    const DosPath upper = parse_dos_path("\\WC30\\NODE3\\DESC.SDI");
    EXPECT_TRUE(upper.same_file(parse_dos_path("/wc30/node3/desc.sdi")));
    EXPECT_FALSE(upper.same_file(parse_dos_path("\\WC30\\NODE3\\DESC.SD")));
    EXPECT_FALSE(upper.same_file(parse_dos_path("\\WC30\\NODE3")));
}

}  // namespace
}  // namespace quillbox
