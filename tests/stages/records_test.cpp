// The small formats the stages write and read back: the log line, the record of files left in a
// node and FILEAREA.DAT.
#include <gtest/gtest.h>

#include <string>

#include "board/closing_banner.hpp"
#include "stages/commands.hpp"
#include "stages/fake_system.hpp"
#include "stages/file_area/file_area_maker.hpp"
#include "stages/first_stage/log_line.hpp"
#include "stages/first_stage/quillbox_console.hpp"
#include "stages/kept_sets/leftovers.hpp"
#include "stages/second_stage/file_list.hpp"

namespace quillbox::stages {
namespace {

// A field that is empty or holds a blank is quoted, and a quote inside it is doubled, so JOHN "JJ"
// SMITH becomes "JOHN ""JJ"" SMITH". The meaning comes last with neither key nor quotes: it is
// simply the rest of the line, blanks included.
TEST(LogLine, QuotesWhatHoldsBlanksSoTheLineSplitsBackIntoItsFields) {
    LogEntry entry{"2026-12-24T12:00:00+0000",
                   "1",
                   "C:\\FILES\\UPLOADS\\NEWGAME.ZIP",
                   "/srv/bbs/FILES/UPLOADS/NEWGAME.ZIP",
                   "JOHN \"JJ\" SMITH",
                   "taken",
                   "4",
                   0,
                   "-",
                   "Listed \"NEWGAME.ZIP\" / AREA2.LST",
                   "listed: the second stage took the upload"};
    EXPECT_EQ(format_log_line(entry),
              "2026-12-24T12:00:00+0000 node=1 upload=C:\\FILES\\UPLOADS\\NEWGAME.ZIP "
              "host=/srv/bbs/FILES/UPLOADS/NEWGAME.ZIP caller=\"JOHN \"\"JJ\"\" SMITH\" "
              "file_id=taken area=4 exit=0 kept=- quillbox=\"Listed \"\"NEWGAME.ZIP\"\" / "
              "AREA2.LST\" listed: the second stage took the upload");
    // An empty caller still prints as a pair of quotes, so the field does not vanish. Each line
    // break becomes a question mark, in the unquoted meaning too, because one entry must stay one
    // line.
    entry.caller = "";
    entry.host = "/srv/my bbs/X\nY";
    entry.quillbox = "-";
    entry.meaning = "two\nlines";
    EXPECT_EQ(format_log_line(entry),
              "2026-12-24T12:00:00+0000 node=1 upload=C:\\FILES\\UPLOADS\\NEWGAME.ZIP "
              "host=\"/srv/my bbs/X?Y\" caller=\"\" file_id=taken area=4 exit=0 kept=- "
              "quillbox=- two?lines");
}

TEST(LogLine, QuillBoxsConsoleIsItsLinesWithoutBlanksOrTheClosingBanner) {
    const std::string banner(board::closing_banner_line);
    EXPECT_EQ(console_for_log("\r\n" + banner + "\r\n"), "");
    EXPECT_EQ(console_for_log(""), "");
    EXPECT_EQ(console_for_log("ERROR: Unable to open QUILBX2.BAT\r\n\r\n" + banner + "\r\n"),
              "ERROR: Unable to open QUILBX2.BAT");
    // A lone CR ends a line just as LF does, and the lines are joined with " / " to fit in one log
    // field.
    EXPECT_EQ(console_for_log("Listed in AREA2.LST\nfrom the second stage\rcut"),
              "Listed in AREA2.LST / from the second stage / cut");
    // Only the banner's own line goes; a line that names it stays.
    EXPECT_EQ(console_for_log("Not " + banner + "\r\n"), "Not " + banner);
    // The row of x plus " / LAST", 7 characters, comes to exactly the limit once joined, while the
    // raw copy with its two line ends is one over. The result is marked with leading dots, yet no
    // x is lost.
    const std::string copy = std::string(console_copy_limit - 7, 'x') + "\r\nLAST\r\n";
    EXPECT_EQ(console_for_log(copy), "..." + std::string(console_copy_limit - 7, 'x') + " / LAST");
}

TEST(LeftFiles, ReadsBackWhatItWritesNamesWithBlanksIncluded) {
    const std::vector<LeftFile> files = {{"DESC.SDI", 12, 1798113600000000000, "00ff"},
                                         {"file id.diz", 0, -5, "-"}};
    EXPECT_EQ(parse_left_files(format_left_files(files)), files);
    // A line that does not parse yields no entry at all, not a half-filled one.
    EXPECT_TRUE(parse_left_files("garbage\n12 x - A\n").empty());
}

TEST(FileList, AnUploadIsListedWhenALineBeginsWithItsNameAndABlank) {
    const std::string list = "GAME.ZIP     Old game\r\n             GAME.ZIP v2 inside\r\nX.ZIP";
    EXPECT_TRUE(lists_upload(list, "GAME.ZIP"));
    // The blank after the name matters: GAME.ZI is only a prefix here, and X.ZIP ends the text
    // with nothing behind it.
    EXPECT_FALSE(lists_upload(list, "GAME.ZI"));
    EXPECT_FALSE(lists_upload(list, "X.ZIP"));
    // The second line begins with a blank, so an empty name would match there if it were not ruled
    // out.
    EXPECT_FALSE(lists_upload(list, ""));
    EXPECT_TRUE(lists_upload("A\nX.ZIP  new\n", "X.ZIP"));
}

TEST(FileAreaMaker, OneRecordALineWithTheLengthAtByte31) {
    const FileAreaList made = make_file_area_list("C:\\FILES\\\r\nD:\\\n", "areas.txt");
    // These two must be ASSERT: the lines below dereference the records and cut into both of them.
    ASSERT_TRUE(made.records);
    ASSERT_EQ(made.records->size(), 2u * 303);
    // Byte 31 holds the length, 9 for C:\FILES\, the text follows from byte 32, and all other
    // bytes are zero.
    std::string first(303, '\0');
    first[31] = 9;
    first.replace(32, 9, "C:\\FILES\\");
    EXPECT_EQ(made.records->substr(0, 303), first);
    // The literal is split so that the D is not read as another hex digit of \x03. The 4 bytes
    // compared are the length and D:\.
    EXPECT_EQ(made.records->substr(303 + 31, 4), std::string("\x03"
                                                             "D:\\\0",
                                                             4));
}

TEST(FileAreaMaker, RefusesALineQuillBoxCouldNeverMatchWithItsNumber) {
    struct Case {
        std::string list;
        std::string refusal;
    } cases[] = {
        {"", "areas.txt lists no area"},
        {"C:\\A\\\n\nC:\\B\\\n", "line 2 is empty"},
        {"c:\\a\\\n", "line 1: c:\\a\\ holds lower-case letters"},
        {"C:\\A\n", "line 1: C:\\A does not end in a backslash"},
        {"C:/A/\n", "line 1: C:/A/ holds a slash"},
        {"C:\\A\\\nC:\\A\\\n", "line 2: C:\\A\\ is area 1 already"},
        {"C:\\\t\\\n", "line 1 holds a control character"},
        {"C:\\" + std::string(64, 'A') + "\\\n", "has 68 characters; a record holds at most 67"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.list);
        const FileAreaList made = make_file_area_list(test.list, "areas.txt");
        EXPECT_FALSE(made.records);
        EXPECT_NE(made.refusal.find(test.refusal), std::string::npos) << made.refusal;
    }
}

TEST(FileAreaList, ARefusalNamesTheCommandAsTheBoardsSystemCallsIt) {
    for (const SystemConventions& conventions : {posix_conventions, windows_conventions}) {
        // A new system for each convention keeps the first round's error text and files out of the
        // second.
        testing::FakeSystem system(conventions);
        system.add_file("/areas.txt", "C:\\A\n");
        system.set_arguments({"make-filearea", "/areas.txt", "/FILEAREA.DAT"});
        EXPECT_EQ(run_command(system), 1);
        EXPECT_EQ(system.err, std::string(entry_names(conventions.board_system).make_file_area) +
                                  ": line 1: C:\\A does not end in a backslash, as the upload's "
                                  "directory always does\n");
        // A refused list must leave no output file behind.
        EXPECT_FALSE(system.exists("/FILEAREA.DAT"));
    }
}

}  // namespace
}  // namespace quillbox::stages
