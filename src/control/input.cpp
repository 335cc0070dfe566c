// Key decoding, the questions, the prompts' answer lines and the record of what the
// editor waits for. An ESC waits for the byte after it only KEY_TIMEOUT: a lone ESC is
// the ESC key, and a sequence whose bytes arrive split within that time reads exactly
// like one that arrives at once.
#include "control/input.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

#include "screen/primitives.h"
#include "screen/terminal.h"

namespace fenk {
namespace {

// White space as the C library's classification has it in the default locale.
bool is_blank(int byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
           byte == '\r';
}

// The end of an answer line. In line input Return is byte 10; keys typed ahead before a
// prompt turned to line input (a paste, keys typed during a long search) were read as
// they came, and their Return is a carriage return.
bool is_line_end(int byte) { return byte == '\n' || byte == '\r'; }

bool is_parameter(int byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate(int byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final(int byte) { return byte >= 0x40 && byte <= 0x7E; }

// The byte that ends ESC O, or a CSI without parameters: the same letters name the same
// keys in both.
Key letter_key(int byte) {
    switch (byte) {
        case 'A': return Key::up;
        case 'B': return Key::down;
        case 'C': return Key::right;
        case 'D': return Key::left;
        case 'H': return Key::home;
        case 'F': return Key::end;
        default: return Key::other;
    }
}

// A CSI that ends in ~ names a key by its one parameter.
Key tilde_key(std::string_view parameters) {
    if (parameters == "1") return Key::home;
    if (parameters == "4") return Key::end;
    if (parameters == "5") return Key::page_up;
    if (parameters == "6") return Key::page_down;
    if (parameters == "200" || parameters == "201") return Key::paste;
    return Key::other;
}

// What a CSI's parameters say, as far as naming it needs.
struct Parameters {
    char kept[4];           // the first four bytes: a named key has at most three
    std::size_t count = 0;  // bytes kept
    int separators = 0;     // semicolons
    bool plain = true;      // digits and semicolons only
    std::string_view first() const { return std::string_view(kept, count); }
};

Key csi_key(const Parameters& parameters, int final_byte) {
    if (parameters.count == 0) {
        if (final_byte == 'I' || final_byte == 'O') return Key::report;  // focus in, out
        return letter_key(final_byte);
    }
    bool mouse_final = final_byte == 'M' || final_byte == 'm';
    if (parameters.kept[0] == '<' && mouse_final) return Key::report;  // SGR mouse
    // The device attributes, the answer to a start-up query, also when it comes later
    // than the start-up filter waits for it.
    if (parameters.kept[0] == '?' && final_byte == 'c') return Key::report;
    if (final_byte == 'M' && parameters.plain && parameters.separators == 2) {
        return Key::report;  // the mouse report with decimal coordinates
    }
    if (final_byte == '~') return tilde_key(parameters.first());
    return Key::other;
}

// Reads the next byte of a sequence; it is the sequence's last byte until another comes.
// -1 when none comes within the time-out, or when the byte is a control byte: that
// belongs to no sequence. It breaks the one under way and is read again as the start of
// the next key, so that an arrow pressed after an unfinished sequence (Alt-[ sends ESC [)
// stays whole and a Return still ends an answer line. `any` takes every byte (the
// coordinates of a mouse report).
int next_in_sequence(KeyRecord& key, bool any = false) {
    int byte = terminal::next_byte_within(terminal::KEY_TIMEOUT);
    if (byte < 0) return -1;
    key.final_byte = static_cast<std::uint8_t>(byte);
    if (byte < 0x20 && !any) {
        terminal::push_back(byte);
        return -1;
    }
    if (key.length < std::numeric_limits<std::int32_t>::max()) ++key.length;
    return byte;
}

// After ESC [: parameter bytes, then intermediate bytes, then the final byte; M at once
// and three bytes of any value (the mouse report of terminals without the decimal form);
// or [ and one more byte, which ends the function keys of the Linux console.
void read_csi(KeyRecord& key) {
    key.name = Key::other;  // malformed, cut short, or a final byte that names nothing
    int byte = next_in_sequence(key);
    if (byte == '[') {
        next_in_sequence(key);
        return;
    }
    if (byte == 'M') {
        for (int i = 0; i < 3; ++i) {
            if (next_in_sequence(key, true) < 0) break;
        }
        key.name = Key::report;
        return;
    }
    Parameters parameters;
    bool intermediates = false;
    for (; is_parameter(byte); byte = next_in_sequence(key)) {
        if (parameters.count < sizeof parameters.kept) {
            parameters.kept[parameters.count++] = static_cast<char>(byte);
        }
        if (byte == ';') ++parameters.separators;
        if ((byte < '0' || byte > '9') && byte != ';') parameters.plain = false;
    }
    for (; is_intermediate(byte); byte = next_in_sequence(key)) intermediates = true;
    if (!is_final(byte) || intermediates) return;
    key.name = csi_key(parameters, byte);
}

// The key without set_normal: the answer lines decode keys too, and write nothing.
void decode_key(KeyRecord& key) {
    key = KeyRecord{};
    key.first = static_cast<std::uint8_t>(terminal::next_byte());
    if (key.first != KEY_ESC) return;
    int second = terminal::next_byte_within(terminal::KEY_TIMEOUT);
    if (second < 0) {
        key.name = Key::lone_escape;
        return;
    }
    key.second = static_cast<std::uint8_t>(second);
    key.final_byte = key.second;  // the last byte of a sequence so far
    if (second == '[') {
        key.length = 2;
        read_csi(key);
    } else if (second == 'O') {
        key.length = 2;
        int byte = next_in_sequence(key);
        key.name = byte < 0 ? Key::other : letter_key(byte);
    } else {
        key.name = Key::escape;
        key.final_byte = 0;
        terminal::push_back(second);
    }
}

// Columns the terminal driver's echo takes for a byte at most: a control byte shows as
// ^X, a tab runs to the next tab stop.
int echo_width(int byte) {
    if (byte == '\t') return 8;
    if (byte < 0x20 || byte == 0x7F) return 2;
    return 1;
}

// The next byte of an answer line, or -1 for a sequence, which is no part of it; `echoed`
// adds the columns that the driver's echo of the key took.
int next_line_byte(std::int32_t& echoed) {
    KeyRecord key;
    decode_key(key);
    std::int32_t width = key.name == Key::byte ? echo_width(key.first) : key.length + 1;
    echoed = width < std::numeric_limits<std::int32_t>::max() - echoed
                 ? echoed + width
                 : std::numeric_limits<std::int32_t>::max();
    if (key.name == Key::byte) return key.first;
    if (key.name == Key::escape || key.name == Key::lone_escape) return KEY_ESC;
    return -1;
}

// The prompt's text and the cursor at its answer, the terminal already in line mode.
void draw_prompt() {
    screen::autowrap_off();
    screen::clear_message();
    screen::print_in_field(screen::MESSAGE_WIDTH, "%s", waiting.text);
    if (waiting.home_after_text) screen::home_message();
    if (waiting.answer_col) {
        screen::move_cursor(screen::MESSAGE_ROW, waiting.answer_col);
    } else {
        screen::open_filespec_field();
    }
}

void show_prompt() {
    terminal::line_mode();
    draw_prompt();
}

LineRead read_line(std::span<std::uint8_t> buffer, std::int32_t& length, std::int32_t& echoed) {
    std::size_t count = 0;
    for (int byte = next_line_byte(echoed); !is_line_end(byte); byte = next_line_byte(echoed)) {
        if (byte < 0) continue;
        if (count < buffer.size()) buffer[count] = static_cast<std::uint8_t>(byte);
        ++count;
    }
    if (count > buffer.size()) return LineRead::too_long;
    length = static_cast<std::int32_t>(count);
    return LineRead::ok;
}

LineRead read_answer(std::span<std::uint8_t> buffer, std::int32_t& length, std::int32_t& echoed) {
    std::size_t count = 0;  // bytes of the answer so far, blanks after it included
    std::size_t kept = 0;   // the answer up to its last byte that is not a blank
    bool too_long = false;
    for (int byte = next_line_byte(echoed); !is_line_end(byte) || count == 0;
         byte = next_line_byte(echoed)) {
        if (byte < 0) continue;
        if (is_line_end(byte)) {
            // A blank line: its echo took the cursor to the row below, and several would
            // scroll the frame. The answer is typed in its place again, and lines already
            // echoed below it are painted over after the answer. No switch of modes: a line
            // typed while the modes are being set could lose the translation of its Return
            // and never end.
            echoed = std::numeric_limits<std::int32_t>::max();
            if (waiting.what == Waiting::prompt) draw_prompt();
            continue;
        }
        if (is_blank(byte) && count == 0) continue;  // before the answer
        if (count < buffer.size()) buffer[count] = static_cast<std::uint8_t>(byte);
        ++count;
        if (is_blank(byte)) continue;
        kept = count;
        if (count > buffer.size()) too_long = true;
    }
    if (too_long) return LineRead::too_long;
    length = static_cast<std::int32_t>(kept);
    return LineRead::ok;
}

void show_question() {
    screen::clear_message();
    terminal::out(waiting.text);
    screen::home_message();
    screen::move_cursor(waiting.cursor_row, waiting.cursor_col);
}

void show_edit_mode() {
    screen::move_cursor(screen::LABEL_ROW, waiting.label_col);
    screen::set_bold();
    terminal::out(waiting.label);
    screen::set_normal();
    screen::show_message("%s", waiting.text);
    screen::move_cursor(waiting.cursor_row, waiting.cursor_col);
}

// Columns the answer has before its echo runs past its field: to the end of the message
// field, or the width of the filespec field.
std::int32_t answer_room(const Prompt& prompt) {
    if (prompt.answer_col == 0) return screen::FILESPEC_WIDTH;
    return screen::MESSAGE_COL + screen::MESSAGE_WIDTH - prompt.answer_col;
}

// After a repaint, an answer typed in the filespec field stands there again as its echo
// did, cut to the field.
void show_answer_in_filespec(std::span<const std::uint8_t> answer) {
    std::array<char, screen::FILESPEC_WIDTH + 1> text{};
    std::size_t length = std::min(answer.size(), text.size() - 1);
    std::copy_n(answer.begin(), length, text.begin());
    screen::open_filespec_field();
    terminal::out(screen::printable_name(text.data()));
    screen::home_message();
}

// The answer's echo stays on its row (the wrap is off), but erasing a long one walks the
// cursor back over the row's label, and one piled up at the margin stays there.
void restore_answer_row(const Prompt& prompt) {
    if (prompt.answer_col == 0) {
        screen::restore_field_row(screen::FILESPEC_ROW, screen::FILESPEC_LABEL,
                                  screen::FILESPEC_COL + screen::FILESPEC_WIDTH - 1);
    } else {
        screen::restore_field_row(screen::MESSAGE_ROW, screen::MESSAGE_LABEL,
                                  screen::MESSAGE_COL + screen::MESSAGE_WIDTH - 1);
    }
}

// Reads one answer line with `reader` under the prompt; see prompt_line.
LineRead run_prompt(const Prompt& prompt, std::span<std::uint8_t> buffer, std::int32_t& length,
                    LineRead (*reader)(std::span<std::uint8_t>, std::int32_t&, std::int32_t&)) {
    WaitRecord before = waiting;
    waiting = WaitRecord{Waiting::prompt, prompt.text, prompt.answer_col, prompt.home_after_text};
    show_prompt();
    std::int32_t echoed = 0;
    LineRead read = reader(buffer, length, echoed);
    terminal::discard_typed_input();  // the rest of a paste, a second line: no keys
    waiting = before;
    screen::autowrap_on();
    terminal::key_mode();
    if (echoed <= answer_room(prompt)) {
        restore_answer_row(prompt);
        return read;
    }
    // A long echo piled up at the right margin, past its field.
    terminal::repaint_now();
    if (prompt.answer_col == 0 && read == LineRead::ok) {
        show_answer_in_filespec(buffer.first(static_cast<std::size_t>(length)));
    }
    return read;
}

}  // namespace

void read_key(KeyRecord& key) {
    decode_key(key);
    screen::set_normal();
}

void show_waiting() {
    switch (waiting.what) {
        case Waiting::command:
        case Waiting::chart: return;
        case Waiting::prompt:
            terminal::discard_typed_input();
            show_prompt();
            return;
        case Waiting::question: show_question(); return;
        case Waiting::edit_mode: show_edit_mode(); return;
    }
}

bool ask_to_go_on(const char* question) {
    WaitRecord before = waiting;
    waiting = WaitRecord{Waiting::question, question};
    waiting.cursor_row = screen::MESSAGE_ROW;
    // One blank after the question, where the answer would be typed.
    waiting.cursor_col = screen::MESSAGE_COL + static_cast<int>(std::strlen(question)) + 1;
    show_question();
    // Only a key pressed once the question shows answers it: what was typed before goes,
    // and the question reaches the terminal after that, at the wait for the answer.
    terminal::discard_typed_input();
    KeyRecord answer;
    bool pasted = false;  // a paste mark came before the answer: it is the paste's first key
    for (read_key(answer); answer.name == Key::paste || answer.name == Key::report;
         read_key(answer)) {
        pasted = pasted || answer.name == Key::paste;
    }
    // The rest of a paste that answered runs no command.
    if (pasted) terminal::discard_typed_input();
    waiting = before;
    screen::clear_message();
    if (answer.name == Key::byte && answer.first == 'y') return true;
    terminal::out("Returning to command mode");
    screen::home_message();
    return false;
}

LineRead prompt_line(const Prompt& prompt, std::span<std::uint8_t> buffer, std::int32_t& length) {
    return run_prompt(prompt, buffer, length, read_line);
}

LineRead prompt_answer(const Prompt& prompt, std::span<std::uint8_t> buffer, std::int32_t& length) {
    return run_prompt(prompt, buffer, length, read_answer);
}

LineRead read_line(std::span<std::uint8_t> buffer, std::int32_t& length) {
    std::int32_t echoed = 0;
    return read_line(buffer, length, echoed);
}

LineRead read_answer(std::span<std::uint8_t> buffer, std::int32_t& length) {
    std::int32_t echoed = 0;
    return read_answer(buffer, length, echoed);
}

}  // namespace fenk
