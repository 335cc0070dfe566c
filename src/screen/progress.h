// The progress of a long operation (a search or a copy of an image opened in place) in the
// message field, and the check between its steps for Ctrl-C and the held signals. An operation
// that ends within half a second shows only its blinking progress word, as a short one always
// has; after that the word is followed by how far it got and how to stop it.
#pragma once

#include <chrono>
#include <cstdint>

namespace fenk::screen {

struct Progress {
    const char* word = "";  // the blinking progress word, e.g. "Searching forward"
    std::chrono::steady_clock::time_point started;  // when the operation began
    std::chrono::steady_clock::time_point shown;    // when the percentage was last drawn
    int percent = -1;                               // the percentage drawn, -1 before the first
};

// Shows the blinking word and starts the clock.
Progress start_progress(const char* word);

// Between two steps: `done` of `total` units are done. Serves the held signals and the input
// (a repaint shows the progress again); false when the operation must stop: Ctrl-C, a
// terminating signal or a lost terminal.
bool keep_going(Progress& progress, std::int64_t done, std::int64_t total);

}  // namespace fenk::screen
