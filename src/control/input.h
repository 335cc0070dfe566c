// The input layer, below the views: key decoding (the terminal's reports and paste marks
// are no keys), the questions, the prompts' answer lines, and the one record of what the
// editor waits for, which the repaint after a continue or window-size signal reads.
#pragma once

#include <cstdint>
#include <span>

namespace fenk {

inline constexpr int KEY_ESC = 27;

// What a key is. A plain byte is a key of its own; an ESC with nothing after it within
// the time-out is the ESC key; ESC and a byte that starts no sequence are the escape pair
// (the byte is read again as the next key); every complete sequence is one key, named
// when the loops act on it.
enum class Key : std::uint8_t {
    byte,         // any byte but ESC
    escape,       // ESC and a byte other than [ and O, which is read again
    lone_escape,  // ESC and nothing within the time-out: the ESC key
    up,           // ESC [ A, ESC O A
    down,         // ESC [ B, ESC O B
    right,        // ESC [ C, ESC O C
    left,         // ESC [ D, ESC O D
    page_up,      // ESC [ 5 ~
    page_down,    // ESC [ 6 ~
    home,         // ESC [ H, ESC [ 1 ~, ESC O H
    end,          // ESC [ F, ESC [ 4 ~, ESC O F
    paste,        // ESC [ 200 ~, ESC [ 201 ~: the marks around a paste, no key at all
    report,       // a mouse report (ESC [ M and three bytes, ESC [ < ... M or m,
                  // ESC [ n ; n ; n M), a focus report (ESC [ I, ESC [ O), or the device
                  // attributes (ESC [ ? ... c), also when they come after the start-up
                  // filter stopped waiting for them: no key at all
    other,        // every other sequence, a malformed or cut-short one included
};

// One key, filled by read_key. Nothing of it is allocated: a sequence of any length
// leaves only its name and the bytes below.
struct KeyRecord {
    Key name = Key::byte;
    std::uint8_t first = 0;       // the first byte read (ESC for every key but a byte)
    std::uint8_t second = 0;      // after ESC: the byte that followed ([ or O in a sequence);
                                  // 0 for the lone ESC
    std::uint8_t final_byte = 0;  // the last byte of a sequence (for a malformed one, the
                                  // byte that broke it); 0 otherwise
    std::int32_t length = 1;      // bytes the key took; the byte after ESC in the escape
                                  // pair and a control byte that broke a sequence not counted
};

// Reads one key: a byte; ESC [ with any parameter bytes (0x30-0x3F), intermediate bytes
// (0x20-0x2F) and one final byte (0x40-0x7E); ESC [ M and three bytes of any value (a
// mouse report); ESC [ [ and one byte (the Linux console's F1 to F5); ESC O and one byte;
// or ESC and another byte, which is pushed back and read again as the next key. Each byte
// after an ESC must come within terminal::KEY_TIMEOUT of the one before: an ESC with
// nothing after it in time is the ESC key, and a sequence cut short ends there. A byte
// outside those ranges ends a sequence and is taken with it, except a control byte (ESC,
// Return, ...), which ends it and is read again as the start of the next key.
// Ends with set_normal.
void read_key(KeyRecord& key);

// What the editor is waiting for.
enum class Waiting : std::uint8_t { command, prompt, question, edit_mode, chart };

// The one record of what the editor waits for and what the screen shows for it. The
// repaint after a continue or window-size signal, and Ctrl-L in an edit mode, draw the
// frame and then show_waiting() puts this back on it.
struct WaitRecord {
    Waiting what = Waiting::command;
    // prompt, question: its text in the message field; edit mode: the mode's message
    const char* text = nullptr;
    // prompt: the answer's column on the message row, or 0 for the filespec field; the
    // cursor goes back to the field's start after the text unless home_after_text is false
    int answer_col = 0;
    bool home_after_text = true;
    const char* label = nullptr;  // edit mode: the panel label, bold while the mode runs
    int label_col = 0;
    int cursor_row = 0;  // edit mode: the cursor's cell; question: the answer's place
    int cursor_col = 0;
};
inline WaitRecord waiting;

// Shows what `waiting` says on a frame just drawn: the prompt with its answer emptied
// (what was typed of it is dropped, since the screen no longer shows it), the question,
// or the edit mode's bold label and message with the cursor on its cell.
void show_waiting();

// Asks `question` in the message field and reads one whole key in answer: true for a
// lower-case y alone. Input already waiting when the question shows is dropped first, and
// reports and paste marks are passed over; when the answer is the first key of a paste,
// the rest of the paste is dropped too. Any other key shows "Returning to command mode".
bool ask_to_go_on(const char* question);

enum class LineRead { ok, too_long };

// A prompt: its text in the message field, and where the answer is typed.
struct Prompt {
    const char* text;
    int answer_col;  // column on the message row, or 0 for the filespec field
    bool home_after_text = true;
};

// Shows the prompt, reads its answer in line mode with read_line or read_answer, and
// returns in key mode. Nothing typed after the answer line is taken as keys: it is
// dropped. When the echo of the answer ran past its field, the screen is repainted.
LineRead prompt_line(const Prompt& prompt, std::span<std::uint8_t> buffer, std::int32_t& length);
LineRead prompt_answer(const Prompt& prompt, std::span<std::uint8_t> buffer, std::int32_t& length);

// Reads bytes up to and including the newline (or a carriage return, the Return of a key
// typed ahead). The bytes before it go to `buffer`; `length` gets their number. Escape
// sequences (paste marks, reports, arrow keys) are no part of the line; an ESC that starts
// none is. A line longer than `buffer` is consumed whole and refused with `length` unset.
LineRead read_line(std::span<std::uint8_t> buffer, std::int32_t& length);

// Reads the answer to a prompt: whole lines, as read_line reads them, until one holds
// more than blanks; the answer is that line without its leading and trailing blanks,
// `length` bytes at the start of `buffer`. An answer that does not fit is consumed whole
// and refused with `length` unset.
LineRead read_answer(std::span<std::uint8_t> buffer, std::int32_t& length);

}  // namespace fenk
