// QuillBox and the board's rules the first stage forecasts its run by, over one table each: the
// description QuillBox makes of DESC.SDI and FILE_ID.DIZ and the edit flag it gives, and the
// area it finds for the upload's directory, or its own words where it makes none.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "board/caller_name.hpp"
#include "board/description.hpp"
#include "board/file_area_record.hpp"
#include "board/quillbox_messages.hpp"
#include "board/two_programs.hpp"

namespace quillbox::board {
namespace {

using namespace std::string_literals;

// The hand-off entry QuillBox writes for NEWGAME.ZIP and these description lines.
std::string hand_off_of(const std::vector<std::string>& lines) {
    std::string entry = "NEWGAME.ZIP";
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // The first line follows the name after two spaces; later lines get 13, the 11 characters
        // of NEWGAME.ZIP plus those two, so all the text starts in one column. An empty list
        // leaves the bare name with no line end.
        entry.append(k == 0 ? 2 : 13, ' ').append(lines[k]).append("\r\n");
    }
    return entry;
}

// Each case is worked out twice: description_lines forms the lines from the two files' bytes, then
// a QuillBox run over the same bytes must give the matching edit flag and hand-off entry. The
// table holds no expected lines, so this shows that the two sides agree, not what they agree on.
TEST(ForecastAgreement, TheDescriptionAndEditFlagAreTheOnesQuillBoxMakes) {
    std::string sixteen;
    for (int line = 1; line <= 16; ++line) {
        sixteen += "Line " + std::to_string(line) + "\r\n";
    }
    const std::string wide(80, 'W');
    const struct {
        const char* what;
        // In both file fields nullopt is a missing file and "" is one that exists but is empty.
        // The difference matters: an empty DESC.SDI alone still counts as a description, while two
        // missing files do not.
        std::optional<std::string> desc_sdi;
        std::optional<std::string> file_id;
    } cases[] = {
        {"FILE_ID.DIZ of one line", std::nullopt, "Star Trader\r\n"},
        {"FILE_ID.DIZ of two lines", std::nullopt, "Star Trader\r\nA space game\r\n"},
        {"DESC.SDI alone", "One\r\nTwo\r\nThree\r\n", std::nullopt},
        {"the same first line in both", "Star Trader\r\n", "Star Trader\r\nA space game\r\n"},
        {"different first lines", "Board's words\r\nNot read\r\n", "Star Trader\r\n"},
        {"more lines than are kept", std::nullopt, sixteen},
        {"DESC.SDI beside more lines than are kept", "Board's words\r\n", sixteen},
        {"lines wider than are kept", wide + "\r\n" + wide + "\r\n", std::nullopt},
        {"wide first lines merged", wide + "\r\n", wide + "\r\n"},
        {"a DESC.SDI of no line", "", std::nullopt},
        {"a DESC.SDI of no line beside FILE_ID.DIZ", "", "Star Trader\r\nA space game\r\n"},
        {"an end mark and NULs", "Bo\0ard\r\n\x1aHidden\r\n"s, "Star\0 Trader\r\n"s},
        {"LF that ends no line", std::nullopt, "Star Trader\nA space game\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::vector<std::string>> lines =
            description_lines(c.desc_sdi, c.file_id);
        // Stops the test here if there is no description, because lines is dereferenced below.
        ASSERT_TRUE(lines);
        const testing::QuillBoxNode node{
            .command_tail = "C:\\FILES\\UPLOADS\\NEWGAME.ZIP",
            .area_directories = {"C:\\FILES\\UPLOADS\\"},
            .refused_in_caller_names = refused_in_caller_names_on_posix,
            .file_id_diz = c.file_id,
            .desc_sdi = c.desc_sdi};
        const testing::QuillBoxOutcome quillbox = testing::run_quillbox(node);
        // The area is 1 because the upload's directory is the only one listed.
        EXPECT_EQ(quillbox.command,
                  "QUILBX2 1 " + std::string(edit_flag(lines->size())) + " JOHN SMITH")
            << quillbox.console;
        EXPECT_EQ(quillbox.hand_off, hand_off_of(*lines));
    }

    // Neither file: no description, and QuillBox says so in the words the first stage quotes.
    EXPECT_EQ(description_lines(std::nullopt, std::nullopt), std::nullopt);
    // file_id_diz is set to nullopt by name because a node that leaves the field out still gets a
    // description, which the area test below relies on.
    const testing::QuillBoxNode bare{.command_tail = "C:\\FILES\\UPLOADS\\NEWGAME.ZIP",
                                     .area_directories = {"C:\\FILES\\UPLOADS\\"},
                                     .refused_in_caller_names = refused_in_caller_names_on_posix,
                                     .file_id_diz = std::nullopt};
    const testing::QuillBoxOutcome quillbox = testing::run_quillbox(bare);
    EXPECT_EQ(quillbox.exit_code, 1);
    EXPECT_NE(quillbox.console.find(no_description_message("3") + "\r\n"), std::string::npos)
        << quillbox.console;
}

TEST(ForecastAgreement, TheAreaIsTheOneQuillBoxFindsAndNoneWhereItSaysSo) {
    const std::string uploads = "C:\\FILES\\UPLOADS\\";
    const std::string games = file_area_record("C:\\FILES\\GAMES\\");
    // This comes to 3 + 70 + 1 = 74 characters, more than a record's path field holds. Its case
    // lists only the part that fits, and that shortened path must not pass for a match.
    const std::string long_directory = "C:\\" + std::string(70, 'A') + "\\";
    // Records are found by their fixed size, so the 30 NULs in one case push the uploads record
    // off its boundary and it is not found. A cut last record still matches as long as its whole
    // directory is there: 60 bytes are enough, 40 are not.
    const struct {
        const char* what;
        std::string directory;
        std::string list;
        std::optional<std::int16_t> area;
    } cases[] = {
        {"the second area", uploads, games + file_area_record(uploads), 2},
        {"the first of two alike", uploads, file_area_record(uploads) + file_area_record(uploads),
         1},
        {"no area", uploads, games + games, std::nullopt},
        {"a last record cut short after its directory", uploads,
         games + file_area_record(uploads).substr(0, 60), 2},
        {"a last record cut short within its directory", uploads,
         games + file_area_record(uploads).substr(0, 40), std::nullopt},
        {"a record too short for its length byte ends the search", uploads,
         games + std::string(30, '\0') + file_area_record(uploads), std::nullopt},
        {"a directory longer than a record holds", long_directory,
         file_area_record(long_directory.substr(0, longest_area_path)), std::nullopt},
        {"an empty list", uploads, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(area_number_of(c.list, c.directory), c.area);
        // The list goes in as raw bytes, with no area directories, so that cut and misplaced
        // records reach QuillBox just as area_number_of saw them.
        const testing::QuillBoxNode node{
            .command_tail = c.directory + "NEWGAME.ZIP",
            .area_directories = {},
            .refused_in_caller_names = refused_in_caller_names_on_posix,
            .file_area_list = c.list};
        const testing::QuillBoxOutcome quillbox = testing::run_quillbox(node);
        if (c.area) {
            EXPECT_EQ(quillbox.command, "QUILBX2 " + std::to_string(*c.area) + " X JOHN SMITH")
                << quillbox.console;
        } else {
            EXPECT_EQ(quillbox.exit_code, 2);
            // The console breaks a line that would run past its width before the item that
            // would; the words are the same.
            std::string words = quillbox.console;
            // The search resumes at the same position, not past it, because erasing the break
            // moves the following text there; two breaks in a row are both removed.
            for (std::size_t at = words.find("\r\n"); at != std::string::npos;
                 at = words.find("\r\n", at)) {
                words.erase(at, 2);
            }
            EXPECT_NE(words.find(no_area_message(c.directory)), std::string::npos)
                << quillbox.console;
        }
    }
}

}  // namespace
}  // namespace quillbox::board
