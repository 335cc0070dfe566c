// The progress of a long operation, in-process over the terminal layer's memory mode: what it
// draws and when, and Ctrl-C taken out of the type-ahead with every other byte kept in order.
#include "screen/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "screen/terminal.h"

namespace fenk {
namespace {

using namespace std::chrono_literals;

std::string message_field(const std::string& text) {
    return "\x1b[5m\x1b[19;14H" + std::string(65, ' ') + "\x1b[19;14H" + text;
}

TEST(Progress, CtrlCStopsAndTheOtherKeysStayTypeAheadInOrder) {
    terminal::use_memory(
        std::string("ab\x03"
                    "c\x03"
                    "d",
                    6));
    screen::Progress progress = screen::start_progress("Searching forward");
    EXPECT_FALSE(screen::keep_going(progress, 1, 10));
    std::string typed;
    for (int i = 0; i < 4; ++i) typed += static_cast<char>(terminal::next_byte());
    EXPECT_EQ(typed, "abcd");
}

TEST(Progress, FigureOnlyAfterHalfASecondAtMostTenTimesASecond) {
    terminal::use_memory("q");
    screen::Progress progress = screen::start_progress("Searching backward");
    EXPECT_EQ(terminal::take_output(), message_field("Searching backward") + "\x1b[19;14H\x1b[0m");
    EXPECT_TRUE(screen::keep_going(progress, 1, 3));
    EXPECT_EQ(terminal::take_output(), "") << "nothing drawn in the first half second";

    progress.started -= 1s;
    EXPECT_TRUE(screen::keep_going(progress, 1, 3));
    EXPECT_EQ(terminal::take_output(),
              message_field("Searching backward") + "\x1b[0m  33%  Ctrl-C stops\x1b[19;14H");
    EXPECT_TRUE(screen::keep_going(progress, 2, 3));
    EXPECT_EQ(terminal::take_output(), "") << "drawn again within a tenth of a second";
    progress.shown -= 200ms;
    EXPECT_TRUE(screen::keep_going(progress, 2, 3));
    EXPECT_NE(terminal::take_output().find("  66%  Ctrl-C stops"), std::string::npos);
    // The largest images: the figure stays exact and the text within the field.
    progress.shown -= 200ms;
    EXPECT_TRUE(screen::keep_going(progress, (std::int64_t{1} << 62) - 1, std::int64_t{1} << 62));
    EXPECT_NE(terminal::take_output().find("  99%  Ctrl-C stops"), std::string::npos);
    EXPECT_EQ(terminal::next_byte(), 'q') << "the type-ahead is kept";
}

}  // namespace
}  // namespace fenk
