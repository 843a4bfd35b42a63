/*
 * Checks the last steps of a run on the fake platform: writing QUILLBOX.TMP and starting the
 * interpreter with the QUILBX2 command. Most tables hold a change to a common node 3 setup, which
 * is applied just before the run. The exit code tells the outcomes apart: 0 after a start, 255
 * when the hand-off could not be written and 2 when the command was refused or the start failed.
 * The tests also follow whether QUILLBOX.TMP is left on the drive, which depends on the kind of
 * failure.
 */
#include "quillbox/describe/hand_off_file.hpp"
#include "quillbox/describe/second_stage.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_platform.hpp"
#include "support/node_files.hpp"

namespace quillbox {
namespace {

using testing::closing_banner;
using testing::door_sys;
using testing::FakePlatform;
using testing::file_area_list;
using testing::hand_off_at_start;
using testing::in_node3;
using testing::prepare_node3;
using testing::run_on;
using testing::text_lines;

// Ends in a backslash so a file name can be appended directly; with an empty name the path is the
// directory alone.
const std::string uploads = "C:\\FILES\\UPLOADS\\";
const std::string hand_off_path = in_node3("QUILLBOX.TMP");
const std::string indent(13, ' ');

using NodeChange = std::function<void(FakePlatform&)>;

// A node 3 upload with a one-line description, changed by the case's own setup.
void prepare_case(FakePlatform& platform, const NodeChange& change) {
    // The change comes last so that it can override the defaults, for example by adding another
    // FILE_ID.DIZ or DOOR.SYS over the one already there.
    prepare_node3(platform);
    platform.add_file(in_node3("FILE_ID.DIZ"), "GOOD GAME\r\n");
    change(platform);
}

// The name is captured by value because the returned function runs later, when the parameter no
// longer exists.
NodeChange with_caller(std::string caller_name) {
    return [caller_name](FakePlatform& platform) {
        platform.add_file(in_node3("DOOR.SYS"), door_sys(caller_name));
    };
}

// The name column is 13 wide: "A.ZIP" takes 5 characters and 8 blanks, "ABCDEFGH.ZIP" takes 12 and
// 1. An empty name still leaves 13 blanks before the first line, but with no lines nothing follows
// the name, neither blanks nor a line end.
TEST(HandOffFile, IsOneListingEntry) {
    std::string fifteen_lines;
    std::string fifteen_listing = "NEWGAME.ZIP  " + std::string(60, 'A') + "\r\n";
    // Runs from 'A' to 'O', one letter per line, so a lost or swapped line would show.
    for (char fill = 'A'; fill < 'A' + 15; ++fill) {
        fifteen_lines += std::string(72, fill) + "\r\n";
        // The 'A' line is already in the expected text, next to the name and cut to 60 characters;
        // the others keep all 72.
        if (fill != 'A') {
            fifteen_listing += indent + std::string(72, fill) + "\r\n";
        }
    }
    const struct {
        const char* name;
        std::string file_name;
        // No value means DESC.SDI does not exist. An empty string creates an empty file.
        std::optional<std::string> sdi;
        std::string diz;
        std::string listing;
    } cases[] = {
        {"five-character name", "A.ZIP", std::nullopt, "GOOD GAME\r\n",
         "A.ZIP        GOOD GAME\r\n"},
        {"twelve-character name", "ABCDEFGH.ZIP", std::nullopt, "GOOD GAME\r\nSECOND\r\n",
         "ABCDEFGH.ZIP GOOD GAME\r\n" + indent + "SECOND\r\n"},
        {"empty name", "", std::nullopt, "GOOD GAME\r\n", indent + "GOOD GAME\r\n"},
        {"no lines", "NEWGAME.ZIP", "", "", "NEWGAME.ZIP"},
        {"empty name and no lines", "", "", "", ""},
        {"fifteen lines", "NEWGAME.ZIP", std::nullopt, fifteen_lines, fifteen_listing},
        {"empty and separator lines", "NEWGAME.ZIP", "SDI TEXT\r\n", "\r\nMORE\r\n",
         "NEWGAME.ZIP  SDI TEXT\r\n" + indent + "---\r\n" + indent + "\r\n" + indent + "MORE\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        prepare_node3(platform);
        platform.tail = uploads + c.file_name;
        if (c.sdi) {
            platform.add_file(in_node3("DESC.SDI"), *c.sdi);
        }
        platform.add_file(in_node3("FILE_ID.DIZ"), c.diz);
        EXPECT_EQ(run_on(platform), 0);
        EXPECT_EQ(platform.console_bytes(), closing_banner);
        EXPECT_EQ(hand_off_at_start(platform), c.listing);
        // The file lives only as long as the second stage needs it, so its bytes have to be
        // checked as they were at the interpreter's start.
        EXPECT_FALSE(platform.has_file(hand_off_path));
    }
}

// The new content is 24 bytes (11 + 2 + 9 + 2) and the old one 502. Writing over the old bytes
// without shortening the file would leave a tail of Z characters.
TEST(HandOffFile, ReplacesAnOlderLongerFile) {
    FakePlatform platform;
    prepare_case(platform, [](FakePlatform& h) {
        h.add_file(hand_off_path, text_lines({std::string(500, 'Z')}));
    });
    EXPECT_EQ(run_on(platform), 0);
    EXPECT_EQ(hand_off_at_start(platform), "NEWGAME.ZIP  GOOD GAME\r\n");
}

TEST(HandOffFile, WriteFailures) {
    const struct {
        const char* name;
        NodeChange change;
        std::string report;
        // A hand-off cut short by a full disk is removed, while one that failed with an access
        // error stays.
        bool file_remains;
    } cases[] = {
        {"disk full", [](FakePlatform& platform) { platform.fill_disk_after(20); },
         "Error 61 (Disk full) in line 500 \r\n", false},
        {"write refused",
         [](FakePlatform& platform) {
             // Refuses the write and not the open, so the file has already been created when the
             // error comes and is still there afterwards.
             platform.fail(
                 {FakePlatform::Call::write, error_code::path_file_access_error, hand_off_path});
         },
         "Error 75 (Path/File access error) in line 500 \r\n", true},
        {"read-only file",
         [](FakePlatform& platform) { platform.add_file(hand_off_path, "OLD\r\n", true); },
         "Error 75 (Path/File access error) in line 500 \r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        prepare_case(platform, c.change);
        EXPECT_EQ(run_on(platform), 255);
        EXPECT_EQ(platform.console_bytes(), c.report + std::string(closing_banner));
        // The second stage must not start without a complete hand-off.
        EXPECT_TRUE(platform.interpreter_starts().empty());
        EXPECT_EQ(platform.has_file(hand_off_path), c.file_remains);
    }
}

// The caller's name is passed on byte for byte: leading and trailing blanks survive, and an empty
// name leaves the command ending in the blank after the flag.
TEST(SecondStage, CommandCarriesAreaFlagAndCallerVerbatim) {
    // "QUILBX2 2 X " is 12 characters, so 112 more give 124, the longest command that is still
    // started. The next test uses 113 and is refused at 125.
    const std::string longest_caller(112, 'N');
    const struct {
        const char* name;
        NodeChange change;
        std::string command;
    } cases[] = {
        {"several lines",
         [](FakePlatform& platform) {
             platform.add_file(in_node3("FILE_ID.DIZ"), "ONE\r\nTWO\r\n");
         },
         "QUILBX2 2 /E JOHN SMITH"},
        {"two-digit area",
         [](FakePlatform& platform) {
             // Eleven other areas come first, which makes the upload directory record 12. The area
             // number counts records from 1.
             std::vector<std::string> areas(11, "C:\\FILES\\OTHER\\");
             areas.push_back(uploads);
             platform.add_file(in_node3("FILEAREA.DAT"), file_area_list(areas));
         },
         "QUILBX2 12 X JOHN SMITH"},
        {"empty caller", with_caller(""), "QUILBX2 2 X "},
        {"full stops, hyphens and digits", with_caller(" J. R. SMITH-JONES 3RD "),
         "QUILBX2 2 X  J. R. SMITH-JONES 3RD "},
        {"exactly 124 characters", with_caller(longest_caller), "QUILBX2 2 X " + longest_caller},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        prepare_case(platform, c.change);
        EXPECT_EQ(run_on(platform), 0);
        EXPECT_EQ(platform.console_bytes(), closing_banner);
        ASSERT_EQ(platform.interpreter_starts().size(), 1u);
        EXPECT_EQ(platform.interpreter_starts()[0].command, c.command);
    }
}

// A command that is too long, one with a redirection or pipe character and a start that the
// platform itself turns down must all end alike, with exit code 2 and the same message.
TEST(SecondStage, RefusedOrFailedStartIsReportedAsUnopened) {
    const struct {
        const char* name;
        NodeChange change;
    } cases[] = {
        {"125 characters", with_caller(std::string(113, 'N'))},
        {"input redirection", with_caller("JOHN<SMITH")},
        {"output redirection", with_caller("JOHN>SMITH")},
        {"pipe", with_caller("JOHN|SMITH")},
        {"interpreter start refused",
         [](FakePlatform& platform) {
             platform.fail({FakePlatform::Call::interpreter, error_code::illegal_function_call});
         }},
        {"no memory for the interpreter",
         [](FakePlatform& platform) {
             platform.fail({FakePlatform::Call::interpreter, error_code::out_of_memory});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        prepare_case(platform, c.change);
        EXPECT_EQ(run_on(platform), 2);
        EXPECT_EQ(platform.console_bytes(),
                  "ERROR: Unable to open QUILBX2.BAT\r\n" + std::string(closing_banner));
        EXPECT_TRUE(platform.interpreter_starts().empty());
        // The hand-off must not be left behind even though no second stage ran to use it.
        EXPECT_FALSE(platform.has_file(hand_off_path));
    }
}

// The refused characters come from the platform and are not a fixed list. The same name, "X & COPY
// A B", is refused when '&' is in the platform's set and passed on unchanged when the set is only
// "<>|".
TEST(SecondStage, RefusedCharactersAreThoseOfThePlatformsInterpreter) {
    const std::string windows_syntax = "<>|&^%\"\r\n";
    const struct {
        const char* name;
        std::string syntax;
        std::string caller_name;
        bool started;
    } cases[] = {
        {"ampersand where the interpreter reads it", windows_syntax, "X & COPY A B", false},
        {"caret where the interpreter reads it", windows_syntax, "JOHN^", false},
        {"percent sign where the interpreter reads it", windows_syntax, "%PATH%", false},
        {"quotation mark where the interpreter reads it", windows_syntax, "JOHN \"DOE", false},
        {"pipe where the interpreter reads it", windows_syntax, "JOHN|DOE", false},
        {"line feed where the interpreter reads it", windows_syntax, "X\ncopy A B", false},
        // A CR that follows an LF which ended nothing is text of the line, not its end.
        {"carriage return where the interpreter reads it", "\r", "X\n\rcopy A B", false},
        {"line feed where it is word text", "<>|", "X\ncopy A B", true},
        {"ampersand where it is word text", "<>|", "X & COPY A B", true},
        {"quotation mark where it is word text", "<>|", "JOHN \"DOE", true},
        {"punctuation no interpreter reads", windows_syntax, "J. O'BRIEN-SMITH (3RD)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        prepare_case(platform, with_caller(c.caller_name));
        platform.syntax = c.syntax;
        EXPECT_EQ(run_on(platform), c.started ? 0 : 2);
        // Also protects the index below: the first start is read only when exactly one was
        // recorded.
        ASSERT_EQ(platform.interpreter_starts().size(), c.started ? 1u : 0u);
        if (c.started) {
            EXPECT_EQ(platform.interpreter_starts()[0].command, "QUILBX2 2 X " + c.caller_name);
        } else {
            EXPECT_EQ(platform.console_bytes(),
                      "ERROR: Unable to open QUILBX2.BAT\r\n" + std::string(closing_banner));
        }
    }
}

// The value of COMSPEC is handed on as it is. Without the variable the interpreter is still
// started and the run succeeds, but the fake sees no value at all, which is not the same as an
// empty one.
TEST(SecondStage, InterpreterComesFromComspec) {
    const struct {
        const char* name;
        NodeChange change;
        std::optional<std::string> comspec;
    } cases[] = {
        {"set", [](FakePlatform&) {}, "/bin/interpreter"},
        {"absent",
         [](FakePlatform& platform) {
             // The '=' is part of the match, so a variable whose name merely begins with COMSPEC
             // would be kept.
             std::erase_if(platform.variables,
                           [](const std::string& entry) { return entry.starts_with("COMSPEC="); });
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        prepare_case(platform, c.change);
        EXPECT_EQ(run_on(platform), 0);
        ASSERT_EQ(platform.interpreter_starts().size(), 1u);
        EXPECT_EQ(platform.interpreter_starts()[0].comspec, c.comspec);
    }
}

}  // namespace
}  // namespace quillbox
