// The terminal layer at the bottom of the program: one output buffer of fixed capacity,
// written to the terminal when the program is about to wait for input or when it fills,
// the input buffer with one byte of push-back, the two input modes, and the wait that
// serves the held signals. It knows nothing of the editor above it; the editor registers
// its hooks.
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fenk::terminal {

// Output. Nothing reaches the terminal until flush_output() or until the buffer fills.
// None of these allocates.
void out(std::string_view text);
void out_byte(char byte);
[[gnu::format(printf, 1, 2)]] void out_format(const char* format, ...);
[[gnu::format(printf, 1, 0)]] void out_vformat(const char* format, va_list args);
void flush_output();
// Writes to standard error the way output reaches the terminal: never held up by a
// terminal that takes nothing while the editor ends. The text is cut at 8191 bytes.
[[gnu::format(printf, 1, 2)]] void error_format(const char* format, ...);

// How long after an ESC the next byte may come and still belong to it. A terminal writes
// each sequence (an arrow, a function key, a report) whole, so its bytes arrive within a
// millisecond even when split over reads, and over a network link within one packet;
// the quickest deliberate key after ESC takes a hand well over 50 ms. Longer would make
// ESC, the key that leaves an edit mode, feel slow.
inline constexpr std::chrono::milliseconds KEY_TIMEOUT{50};

// Input: the next byte (0..255), waiting for it if none is buffered. When input ends or
// fails, the end-of-input hook runs; it does not return.
int next_byte();
// The next byte if it comes within `wait` of the byte read before it, else -1.
int next_byte_within(std::chrono::milliseconds wait);
// Makes `byte` the next byte that next_byte() returns (one byte of push-back).
void push_back(int byte);

// Between two steps of a long operation (a search, a copy): serves the held signals and takes
// what the terminal sent, without waiting. A continue or window-size signal runs the resume hook
// at once (repainted). Ctrl-C (byte 3) asks to stop; every other byte stays type-ahead, in order.
// A terminating signal or a lost terminal also stops: the next next_byte() then ends the
// program through its hook, before any type-ahead runs.
enum class OperationCheck { go_on, repainted, stop };
OperationCheck check_operation();

// Terminal modes. save_modes() must run before initscr(); it returns false when
// standard input is not a terminal.
bool save_modes();
// True when TERM names a terminal type that the terminal database knows.
bool type_known();
// The terminal's size in rows (height) and columns (width); false when it does not
// report one.
bool size_known(int& height, int& width);
// The curses library's start and end: initscr() and the alternate screen, and endwin()
// with the alternate screen left and the modes saved at start, so the terminal always gets
// its line input, echo and screen back.
void start_curses();
void end_curses();
// Stops the program as the suspend key does in a shell: the terminal handed back as at
// exit, then taken back in key mode once continued; the next wait for input repaints.
void suspend();
// Selects the VT100 conformance level, after asking the terminal for its current one
// (waiting at most 100 ms for the answer), which end_curses() puts back. Needs key mode.
void select_vt100_level();
void key_mode();   // raw input, no echo, no signals from keys
void line_mode();  // echo, line editing, Return ends the line with byte 10
// Drops every byte typed but not yet read: the push-back, the input buffer, and what the
// terminal holds (a half-typed line, keys typed ahead).
void discard_typed_input();

// Hooks into the editor above. on_resume runs from the wait for input after a continue
// or window-size signal; on_input_end runs when standard input ends or fails.
void set_hooks(void (*on_resume)(), void (*on_input_end)());
// Runs the on_resume repaint at once (after an answer whose echo disturbed the screen).
void repaint_now();
// Runs from the wait for input after a terminating signal, with its number; it does not
// return.
void set_ending_signal_hook(void (*on_ending_signal)(int));
// Called from the signal handlers: record that a continue or window-size signal, or a
// terminating one, came (async-signal-safe).
void note_repaint_signal();
void note_ending_signal(int signal_number);
// Blocks these signals outside the wait for input, so that they are served only there,
// never in the middle of a load, a save or a search; call once after the handlers are
// installed.
void hold_signals(std::span<const int> signal_numbers);

// In-process mode for tests and fuzzing: input comes from `input`, output is kept in
// memory, and mode switches only record the mode.
void use_memory(std::string input);
// The same, with the input in several reads and a pause longer than any time-out after
// each: a wait with a time-out that meets a pause times out.
void use_memory_reads(std::vector<std::string> reads);
std::string take_output();
bool in_line_mode();

}  // namespace fenk::terminal
