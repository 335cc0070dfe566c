// The progress display. It draws at most ten times a second and only when the figure changed,
// since a redraw costs more than a step of the operation; the text is far narrower than the
// message field ("Searching backward 100%  Ctrl-C stops" is 38 columns).
#include "screen/progress.h"

#include <cstdint>

#include "screen/primitives.h"
#include "screen/terminal.h"

namespace fenk::screen {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto QUIET_START = std::chrono::milliseconds(500);  // no figure before this
constexpr auto REDRAW_GAP = std::chrono::milliseconds(100);   // at most ten redraws a second

int percent_of(std::int64_t done, std::int64_t total) {
    if (total <= 0 || done >= total) return 100;
    if (total < INT64_MAX / 100) return static_cast<int>(done * 100 / total);
    return static_cast<int>(done / (total / 100 + 1));  // below 100 until done
}

void draw(Progress& progress, int percent, Clock::time_point now) {
    set_blink();
    clear_message();
    terminal::out(progress.word);
    set_normal();
    terminal::out_format(" %3d%%  Ctrl-C stops", percent);
    home_message();
    terminal::flush_output();
    progress.percent = percent;
    progress.shown = now;
}

}  // namespace

Progress start_progress(const char* word) {
    show_progress(word);
    Progress progress;
    progress.word = word;
    progress.started = Clock::now();
    return progress;
}

bool keep_going(Progress& progress, std::int64_t done, std::int64_t total) {
    const terminal::OperationCheck check = terminal::check_operation();
    if (check == terminal::OperationCheck::stop) return false;
    const auto now = Clock::now();
    const bool repainted = check == terminal::OperationCheck::repainted;
    if (now - progress.started < QUIET_START) {
        if (repainted) show_progress(progress.word);
        return true;
    }
    const int percent = percent_of(done, total);
    const bool due = now - progress.shown >= REDRAW_GAP && percent != progress.percent;
    if (repainted || due) draw(progress, percent, now);
    return true;
}

}  // namespace fenk::screen
