// The window size a terminal reports costs nothing at start-up: the editor draws 24 x 80
// whatever the window, and a window of 65535 x 65535 starts in the memory that 24 x 80
// takes. The exit still leaves the whole window scrolling, with the cursor on its last row.
#include <fstream>
#include <regex>

#include "editor_session.h"

namespace fenk_test {
namespace {

// The child's peak resident memory so far, in KiB; -1 when it cannot be read.
long peak_memory_kib(const Session& s) {
    std::ifstream status("/proc/" + std::to_string(s.pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Starts the editor without a file on a window of the size given; its peak memory once the
// screen is up.
long memory_at_start(int rows, int cols) {
    SessionOptions options;
    options.rows = rows;
    options.cols = cols;
    Session s = start_empty_editor(options);
    long peak = peak_memory_kib(s);
    s.send("q");
    EXPECT_TRUE(s.wait_exit_status(0));
    return peak;
}

TEST(WindowSize, TheLargestWindowStartsInTheMemoryOf24By80) {
    const long baseline = memory_at_start(24, 80);
    ASSERT_GT(baseline, 0);
    for (auto [rows, cols] : {std::pair{10000, 10000}, std::pair{65535, 65535}}) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
        // A few pages of slack for what the allocator happens to do; today's cost per cell
        // would be gigabytes.
        EXPECT_LT(memory_at_start(rows, cols), baseline + 1024);
    }
}

// A window taller than the editor's screen gets its whole height back as the scrolling
// region, and the cursor on its last row, as before the editor ran.
TEST(WindowSize, ExitLeavesTheWholeWindowScrolling) {
    SessionOptions options;
    options.rows = 50;
    options.cols = 100;
    Session s = start_empty_editor(options);
    const std::size_t mark = s.transcript_size();
    s.send("q");
    ASSERT_TRUE(s.wait_exit_status(0));
    // The last scrolling region the exit set: ESC [ top ; bottom r.
    const std::string exit_bytes = s.transcript().substr(mark);
    const std::regex region("\x1b\\[([0-9]+;[0-9]+)r");
    std::string last;
    for (auto it = std::sregex_iterator(exit_bytes.begin(), exit_bytes.end(), region);
         it != std::sregex_iterator(); ++it) {
        last = (*it)[1];
    }
    EXPECT_EQ(last, "1;50") << s.dump();
    EXPECT_EQ(s.cursor(), (std::pair{50, 1})) << s.dump();
}

}  // namespace
}  // namespace fenk_test
