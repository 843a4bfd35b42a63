/*
 * Checks the two decisions behind taking a FILE_ID.DIZ: which member names count as one, and what
 * becomes of the members found under such a name. The second is tested on ArchiveSearch values
 * built by hand with found(), so no archive is opened and choose_file_id alone decides the outcome
 * and the bytes.
 */
#include "stages/first_stage/file_id.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillbox::stages {
namespace {

TEST(FileIdMember, OnlyAtTheTopOfTheArchiveInAnyLetterCase) {
    for (const char* name : {"FILE_ID.DIZ", "file_id.diz", "File_Id.Diz", "./FILE_ID.DIZ"}) {
        EXPECT_TRUE(is_file_id_member(name)) << name;
    }
    // One leading "./" is accepted above, but not with a second slash after it, and "../" is
    // another directory, not the top.
    for (const char* name : {"DOCS/FILE_ID.DIZ", "FILE_ID.DIZ.BAK", "XFILE_ID.DIZ",
                             "../FILE_ID.DIZ", ".//FILE_ID.DIZ", ""}) {
        EXPECT_FALSE(is_file_id_member(name)) << name;
    }
}

// What a readable archive holds of its FILE_ID.DIZ members.
ArchiveSearch found(bool not_regular, std::optional<std::string> first_regular_data) {
    ArchiveSearch search;
    search.state = ArchiveState::readable;
    search.not_regular_found = not_regular;
    search.first_regular_data = std::move(first_regular_data);
    return search;
}

TEST(FileIdChoice, TakesTheFirstRegularMemberUnlessAnyIsALink) {
    // It holds no LF, so no CR is added: at the limit the outcome is taken with the bytes
    // unchanged, and one more x makes it too_large.
    const std::string big(largest_file_id, 'x');
    struct Case {
        const char* what;
        ArchiveSearch search;
        FileIdOutcome outcome;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"no archive", ArchiveSearch{}, FileIdOutcome::not_an_archive, ""},
        {"no such member", found(false, std::nullopt), FileIdOutcome::none, ""},
        {"DOS line ends, byte for byte", found(false, "One\r\nTwo\r\n"), FileIdOutcome::taken,
         "One\r\nTwo\r\n"},
        {"Unix line ends made CR LF", found(false, "One\nTwo"), FileIdOutcome::taken_crlf,
         "One\r\nTwo"},
        {"a link beside a regular one", found(true, "First\r\n"), FileIdOutcome::not_regular, ""},
        {"only a link", found(true, std::nullopt), FileIdOutcome::not_regular, ""},
        {"exactly the largest", found(false, big), FileIdOutcome::taken, big},
        {"one byte more", found(false, big + "x"), FileIdOutcome::too_large, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const FileIdChoice choice = choose_file_id(test.search);
        // Compared by log word, so a failure shows the word an operator would read.
        EXPECT_EQ(log_word(choice.outcome), log_word(test.outcome));
        EXPECT_EQ(choice.bytes, test.bytes);
    }
}

}  // namespace
}  // namespace quillbox::stages
