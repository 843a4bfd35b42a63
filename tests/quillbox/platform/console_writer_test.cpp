#include "quillbox/platform/console_writer.hpp"

#include <gtest/gtest.h>

#include "support/fake_platform.hpp"

namespace quillbox {
namespace {

using testing::FakePlatform;

TEST(ConsoleWriter, StartsANewLineOnlyForAnItemThatDoesNotFit) {
    const struct {
        std::size_t written;
        std::size_t item;
        bool breaks;
    } cases[] = {
        {0, 100, false},  // a long item on an empty line simply runs on
        {70, 10, false},  // exactly fills the line
        {70, 11, true},  {79, 1, false},
        {80, 1, true},   {100, 1, true},  // after a run-on item the line is over-full
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.written << " + " << c.item);
        FakePlatform platform;
        ConsoleWriter console(platform);
        const std::string first(c.written, 'a');
        const std::string second(c.item, 'b');
        if (c.written > 0) {
            console.text(first);
        }
        console.text(second);
        console.end_line();
        EXPECT_EQ(platform.console_bytes(), first + (c.breaks ? "\r\n" : "") + second + "\r\n");
    }
}

TEST(ConsoleWriter, LineEndsInsideTextBecomeCrLfAndRestartTheColumn) {
    FakePlatform platform;
    ConsoleWriter console(platform);
    console.text(std::string(70, 'a') + "\n" + "bc\rd");
    console.text(std::string(79, 'e'));
    console.end_line();
    EXPECT_EQ(platform.console_bytes(),
              std::string(70, 'a') + "\r\nbc\r\nd" + std::string(79, 'e') + "\r\n");
}

TEST(ConsoleWriter, LongTextWithLineEndsComesOutWhole) {
    FakePlatform platform;
    ConsoleWriter console(platform);
    std::string item;
    std::string expected;
    for (int k = 0; k < 300; ++k) {
        item += "ab\n";
        expected += "ab\r\n";
    }
    console.text(item + "tail");
    console.text(std::string(76, 'c'));
    EXPECT_EQ(platform.console_bytes(), expected + "tail" + std::string(76, 'c'));
    console.text("d");
    EXPECT_EQ(platform.console_bytes(), expected + "tail" + std::string(76, 'c') + "\r\nd");
}

TEST(ConsoleWriter, NumbersCarryABlankOnEachSide) {
    FakePlatform platform;
    ConsoleWriter console(platform);
    console.text("Error");
    console.number(62);
    console.text("(x)");
    console.number(0);
    console.number(65535);
    console.end_line();
    EXPECT_EQ(platform.console_bytes(), "Error 62 (x) 0  65535 \r\n");
}

TEST(ConsoleWriter, FreshLineOnlyEndsALineThatHoldsCharacters) {
    FakePlatform platform;
    ConsoleWriter console(platform);
    console.start_fresh_line();
    console.text("half");
    console.start_fresh_line();
    console.line("next");
    console.start_fresh_line();
    EXPECT_EQ(platform.console_bytes(), "half\r\nnext\r\n");
}

}  // namespace
}  // namespace quillbox
