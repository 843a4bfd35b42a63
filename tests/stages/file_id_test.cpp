#include "stages/first_stage/file_id.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillbox::stages {
namespace {

ArchiveMember member(std::string name, bool regular, std::optional<std::string> data) {
    return ArchiveMember{std::move(name), regular, std::move(data)};
}

TEST(FileIdMember, OnlyAtTheTopOfTheArchiveInAnyLetterCase) {
    for (const char* name : {"FILE_ID.DIZ", "file_id.diz", "File_Id.Diz", "./FILE_ID.DIZ"}) {
        EXPECT_TRUE(is_file_id_member(name)) << name;
    }
    for (const char* name : {"DOCS/FILE_ID.DIZ", "FILE_ID.DIZ.BAK", "XFILE_ID.DIZ",
                             "../FILE_ID.DIZ", ".//FILE_ID.DIZ", ""}) {
        EXPECT_FALSE(is_file_id_member(name)) << name;
    }
}

TEST(FileIdChoice, TakesTheFirstRegularMemberUnlessAnyIsALink) {
    const std::string big(largest_file_id, 'x');
    struct Case {
        const char* what;
        ArchiveListing listing;
        FileIdOutcome outcome;
        std::string bytes;
    } cases[] = {
        {"no archive", {false, {}}, FileIdOutcome::unreadable, ""},
        {"no such member",
         {true, {member("README.TXT", true, std::nullopt)}},
         FileIdOutcome::none,
         ""},
        {"DOS line ends, byte for byte",
         {true, {member("FILE_ID.DIZ", true, "One\r\nTwo\r\n")}},
         FileIdOutcome::taken,
         "One\r\nTwo\r\n"},
        {"Unix line ends made CR LF",
         {true, {member("file_id.diz", true, "One\nTwo")}},
         FileIdOutcome::taken_crlf,
         "One\r\nTwo"},
        {"the first of two",
         {true,
          {member("FILE_ID.DIZ", true, "First\r\n"), member("./FILE_ID.DIZ", true, "No\r\n")}},
         FileIdOutcome::taken,
         "First\r\n"},
        {"a link among them",
         {true, {member("FILE_ID.DIZ", true, "First\r\n"), member("FILE_ID.DIZ", false, "")}},
         FileIdOutcome::not_regular,
         ""},
        {"exactly the largest",
         {true, {member("FILE_ID.DIZ", true, big)}},
         FileIdOutcome::taken,
         big},
        {"one byte more",
         {true, {member("FILE_ID.DIZ", true, big + "x")}},
         FileIdOutcome::too_large,
         ""},
        {"data that could not be read",
         {true, {member("FILE_ID.DIZ", true, std::nullopt)}},
         FileIdOutcome::unreadable,
         ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const FileIdChoice choice = choose_file_id(test.listing);
        EXPECT_EQ(log_word(choice.outcome), log_word(test.outcome));
        EXPECT_EQ(choice.bytes, test.bytes);
    }
}

}  // namespace
}  // namespace quillbox::stages
