/*
 * Checks that a report survives being written and parsed again, and that parse_report gives
 * nothing for text that departs from the one-line form.
 */
#include "board/second_stage_report.hpp"

#include <gtest/gtest.h>

namespace quillbox::board {
namespace {

TEST(SecondStageReport, ReadsBackWhatItWrites) {
    for (const SecondStageReport& report :
         {SecondStageReport{0, "7", false}, SecondStageReport{1, "-", false},
          SecondStageReport{0, "12", true}}) {
        const std::optional<SecondStageReport> back = parse_report(format_report(report));
        // Stops here on an empty result, which the lines below would dereference.
        ASSERT_TRUE(back);
        EXPECT_EQ(back->status, report.status);
        EXPECT_EQ(back->area, report.area);
        EXPECT_EQ(back->already_listed, report.already_listed);
    }
    // What command-interpreter writes for a second stage of the board's own.
    ASSERT_TRUE(parse_report("0 2\n"));
    EXPECT_EQ(parse_report("0 2\n")->area, "2");
    // Missing area, non-numeric status, malformed area, unknown third word, extra line.
    for (const char* text : {"", "0", "x 2\n", "0 2x\n", "0 2 listed\n", "0 2\nmore\n"}) {
        EXPECT_FALSE(parse_report(text)) << text;
    }
}

}  // namespace
}  // namespace quillbox::board
