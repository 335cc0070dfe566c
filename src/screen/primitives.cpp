// The control sequences, spelled here and nowhere else, and the message field.
#include "screen/primitives.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "screen/terminal.h"

namespace fenk::screen {
namespace {

constexpr char ESC = '\x1b';
const std::string MESSAGE_BLANKS(MESSAGE_WIDTH, ' ');
const std::string FILESPEC_BLANKS(FILESPEC_WIDTH, ' ');
// The rest of the filespec row after the field: a name typed there may have been echoed
// up to the last column.
const std::string FILESPEC_ROW_END_BLANKS(LAST_COLUMN - FILESPEC_COL - FILESPEC_WIDTH + 1, ' ');
constexpr char ELLIPSIS[] = "...";
constexpr std::size_t ELLIPSIS_LENGTH = sizeof ELLIPSIS - 1;
// Longer than any field and than any text the editor shows (a message with a file name of
// 127 bytes); a text cut here is cut again to its field anyway.
constexpr std::size_t FIELD_TEXT_BYTES = 512;

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// How much of a text longer than its field is kept before the "...". Bytes are counted as
// columns: no byte takes more than one, so the cut text never takes more columns than the
// field has.
std::size_t cut_length(const char* text, std::size_t width) {
    std::size_t keep = width > ELLIPSIS_LENGTH ? width - ELLIPSIS_LENGTH : 0;
    while (keep > 0 && is_continuation_byte(text[keep])) --keep;
    return keep;
}

}  // namespace

void move_cursor(int row, int col) { terminal::out_format("%c[%d;%dH", ESC, row, col); }

void clear_screen() { terminal::out("\x1b[H\x1b[2J"); }

void clear_message() {
    move_cursor(MESSAGE_ROW, MESSAGE_COL);
    terminal::out(MESSAGE_BLANKS);
    move_cursor(MESSAGE_ROW, MESSAGE_COL);
}

void home_message() { move_cursor(MESSAGE_ROW, MESSAGE_COL); }

void show_message(const char* format, ...) {
    clear_message();
    va_list args;
    va_start(args, format);
    vprint_in_field(MESSAGE_WIDTH, format, args);
    va_end(args);
    home_message();
}

void print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    terminal::out_vformat(format, args);
    va_end(args);
}

void vprint_in_field(int width, const char* format, va_list args) {
    std::array<char, FIELD_TEXT_BYTES> text;
    int formatted = std::vsnprintf(text.data(), text.size(), format, args);
    if (formatted < 0 || width <= 0) return;
    auto field = static_cast<std::size_t>(width);
    std::size_t length = std::min(static_cast<std::size_t>(formatted), text.size() - 1);
    // Blanks that only wipe out older text are dropped where they would not fit.
    while (length > field && text[length - 1] == ' ') --length;
    if (length <= field) return terminal::out({text.data(), length});
    terminal::out({text.data(), cut_length(text.data(), field)});
    terminal::out({ELLIPSIS, std::min(ELLIPSIS_LENGTH, field)});
}

void print_in_field(int width, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprint_in_field(width, format, args);
    va_end(args);
}

void set_bold() { terminal::out("\x1b[1m"); }
void set_blink() { terminal::out("\x1b[5m"); }
void set_reverse() { terminal::out("\x1b[7m"); }
void set_normal() { terminal::out("\x1b[0m"); }
// ESC ( 0 then ESC 1; ESC ( B then ESC 2 (an octal escape ends after three digits).
void line_drawing_on() { terminal::out("\033(0\0331"); }
void line_drawing_off() { terminal::out("\033(B\0332"); }
void ring_bell() { terminal::out_byte('\a'); }
void autowrap_off() { terminal::out("\x1b[?7l"); }
void autowrap_on() { terminal::out("\x1b[?7h"); }

void restore_field_row(int row, const char* label, int last_col) {
    move_cursor(row, 1);
    terminal::out(label);
    move_cursor(row, last_col + 1);
    for (int col = last_col + 1; col <= SCREEN_WIDTH; ++col) terminal::out_byte(' ');
    home_message();
}

void print_hex_pair(unsigned char byte) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    terminal::out_byte(DIGITS[byte >> 4]);
    terminal::out_byte(DIGITS[byte & 0x0F]);
}

void show_progress(const char* word) {
    set_blink();
    clear_message();
    terminal::out(word);
    home_message();
    set_normal();
    terminal::flush_output();
}

const char* printable_name(const char* name) {
    static std::array<char, 256> shown;
    std::size_t length = 0;
    for (; name[length] != '\0' && length + 1 < shown.size(); ++length) {
        auto byte = static_cast<unsigned char>(name[length]);
        bool control = byte < 32 || (byte >= 127 && byte < 160);
        shown[length] = control ? '?' : name[length];
    }
    shown[length] = '\0';
    return shown.data();
}

void show_file_name(const char* name) {
    move_cursor(FILESPEC_ROW, FILESPEC_COL);
    print_in_field(FILESPEC_WIDTH, "%-*s", FILESPEC_WIDTH, printable_name(name));
    terminal::out(FILESPEC_ROW_END_BLANKS);
    home_message();
}

void open_filespec_field() {
    move_cursor(FILESPEC_ROW, FILESPEC_COL);
    terminal::out(FILESPEC_BLANKS);
    move_cursor(FILESPEC_ROW, FILESPEC_COL);
}

}  // namespace fenk::screen
