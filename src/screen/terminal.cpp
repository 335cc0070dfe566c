// The terminal layer: output buffer, input buffer, input modes and the wait for input.
// Output is collected in a buffer of fixed capacity and written with as few write()
// calls as possible: a paste of a megabyte costs a handful of writes, not one per key.
// Nothing here allocates once the program runs, so no key, message or repaint can fail
// for want of memory.
#include "screen/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "screen/replies.h"

namespace fenk::terminal {
namespace {

// Pending output, in order. When it fills, it is written out (or, in memory mode, moved
// to memory_output) before more is added.
constexpr std::size_t OUTPUT_CAPACITY = 64 * 1024;
std::array<char, OUTPUT_CAPACITY> output;
std::size_t output_length = 0;
constexpr std::size_t READ_SIZE = 4096;
std::array<unsigned char, READ_SIZE> raw_input;  // one read, before the replies are taken out
// Room for one read and the bytes the reply filter held back before it.
std::array<unsigned char, READ_SIZE + REPLY_MAX> input_buffer;
std::size_t input_next = 0;  // input_buffer[input_next .. input_end) is unread
std::size_t input_end = 0;
ReplyFilter replies;  // the answers to the start-up queries, kept out of the keys
// How long start-up waits for the answers; a terminal that gives none costs no more.
constexpr auto REPLY_WAIT = std::chrono::milliseconds(100);
// How long after the queries the start of a possible answer is held back when the rest
// has not come: a terminal answers at once, but over a slow link or under load its answer
// may come late and split, and its ESC must not act as a key (leaving an edit mode).
// Past this bound a held ESC acts after KEY_TIMEOUT, so on a terminal that never answers
// an ESC typed during start-up acts within a second.
constexpr auto REPLY_BOUND = std::chrono::milliseconds(1000);
using Clock = std::chrono::steady_clock;
Clock::time_point queries_sent;  // when start-up asked; REPLY_BOUND runs from here
Clock::time_point held_since;    // when the filter began holding the bytes it holds
Clock::time_point read_time;     // when the bytes in input_buffer came (held ones: held_since)
int pushed_back = -1;            // the one byte of push-back, or -1

constexpr std::string_view VT100_LEVEL = "\x1b[61\"p";

termios saved_modes{};  // the terminal's modes at start
bool modes_saved = false;
bool line_mode_on = false;
// The terminal entry's switches to and from the alternate screen, when it has both.
bool alternate_screen = false;
const char* alternate_screen_on = nullptr;
const char* alternate_screen_off = nullptr;

bool memory_io = false;  // tests: input from memory_reads, output kept
// The reads of memory mode, in order, with a pause longer than any time-out after each.
std::vector<std::string> memory_reads;
std::size_t memory_read = 0;  // the read under way
std::size_t memory_next = 0;  // the next byte of it
bool pause_spent = false;     // a timed wait already let the pause after it pass
std::string memory_output;    // output moved out of the full buffer in memory mode

void (*resume_hook)() = nullptr;
void (*input_end_hook)() = nullptr;
void (*ending_signal_hook)(int) = nullptr;
volatile sig_atomic_t repaint_pending = 0;  // a continue or window-size signal came
volatile sig_atomic_t ending_signal = 0;    // the terminating signal that came, or 0
bool input_lost = false;                    // the terminal went away during a long operation
sigset_t wait_mask;  // the signal mask while waiting: the held signals unblocked

// While a terminating signal is served, output waits for the terminal at most this long
// in all, so that a frozen terminal cannot hold up the ending; `stuck` records that some
// output was dropped for it.
constexpr auto ENDING_GRACE = std::chrono::milliseconds(300);
bool ending = false;
std::chrono::steady_clock::time_point ending_deadline;
bool stuck = false;

// The terminal's descriptions are shared with the shell and with jobs in the background,
// so they are non-blocking only for the length of one read or write of the editor's own:
// a read or write that would wait returns instead, and the wait happens in ppoll() with
// the held signals let through.
class NonBlocking {
  public:
    explicit NonBlocking(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
        if (changes()) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
    }
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;
    ~NonBlocking() {
        if (changes()) ::fcntl(fd_, F_SETFL, flags_);
    }

  private:
    bool changes() const { return flags_ >= 0 && (flags_ & O_NONBLOCK) == 0; }
    int fd_;
    int flags_;
};

// The time left to wait for the terminal: none while serving an ending past its grace,
// unbounded otherwise (null).
const timespec* wait_budget(timespec& left) {
    if (!ending) return nullptr;
    // The grace starts with the first wait, however long the copy took to write.
    if (ending_deadline == std::chrono::steady_clock::time_point{}) {
        ending_deadline = std::chrono::steady_clock::now() + ENDING_GRACE;
    }
    auto rest = std::max(ending_deadline - std::chrono::steady_clock::now(),
                         std::chrono::steady_clock::duration::zero());
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(rest);
    left.tv_sec = static_cast<time_t>(seconds.count());
    left.tv_nsec = static_cast<long>(std::chrono::nanoseconds(rest - seconds).count());
    return &left;
}

// Waits until the terminal takes output again, with the held signals let through. False
// when the rest of the output is to be dropped: a terminating signal came (it is served at
// the next wait for input, which is never far), the terminal is gone, or, while an ending
// is served, the grace ran out.
bool wait_until_writable(int fd) {
    for (;;) {
        if (ending_signal && !ending) return false;
        pollfd request{fd, POLLOUT, 0};
        timespec left{};
        int ready = ::ppoll(&request, 1, wait_budget(left), &wait_mask);
        if (ready > 0) return (request.revents & POLLOUT) != 0;
        if (ready == 0) stuck = true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// Writes all of `data` to `fd`; a short write is not done. Output the terminal cannot
// take (it hung up, or it stays frozen while the editor ends) is dropped: there is nobody
// to show it to.
void write_all_to(int fd, const char* data, std::size_t length) {
    NonBlocking unblocked(fd);
    while (length > 0) {
        ssize_t written = ::write(fd, data, length);
        if (written > 0) {
            data += written;
            length -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN && !stuck && wait_until_writable(fd)) continue;
        return;
    }
}

void write_all(const char* data, std::size_t length) { write_all_to(STDOUT_FILENO, data, length); }

// Writes out the buffer's contents and empties it.
void write_buffer() {
    if (memory_io) {
        memory_output.append(output.data(), output_length);
    } else {
        write_all(output.data(), output_length);
    }
    output_length = 0;
}

// From here on output waits at most the grace for a terminal that does not take it.
[[noreturn]] void serve_ending() {
    ending = true;
    ending_signal_hook(ending_signal);
    std::_Exit(128 + ending_signal);  // the hook does not return
}

constexpr Clock::time_point NO_DEADLINE = Clock::time_point::max();

// The time left until `deadline`, never negative.
timespec time_left(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::nanoseconds>(deadline - Clock::now());
    if (left.count() < 0) left = std::chrono::nanoseconds(0);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    return timespec{static_cast<time_t>(seconds.count()),
                    static_cast<long>((left - seconds).count())};
}

// The one wait for input: true when standard input is readable, false when the deadline
// passed first (NO_DEADLINE waits without end). Serves the held signals whenever one
// came: a terminating signal ends the program through its hook; a continue or
// window-size signal runs the repaint. Pending output is flushed before every wait.
bool wait_for_input(Clock::time_point deadline) {
    for (;;) {
        if (ending_signal && ending_signal_hook) serve_ending();
        if (repaint_pending) {
            repaint_pending = 0;
            if (resume_hook) resume_hook();
        }
        flush_output();
        pollfd request{STDIN_FILENO, POLLIN, 0};
        timespec left{};
        if (deadline != NO_DEADLINE) left = time_left(deadline);
        int ready = ::ppoll(&request, 1, deadline == NO_DEADLINE ? nullptr : &left, &wait_mask);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return true;  // the read will report the failure
    }
}

enum class Fill { bytes, timed_out, ended };

// Memory mode's reads: the pause after a read lets one timed wait time out; a wait
// without a deadline goes on to the next read.
Fill fill_from_memory(bool timed) {
    for (;;) {
        if (memory_read < memory_reads.size() && memory_next < memory_reads[memory_read].size()) {
            const std::string& read = memory_reads[memory_read];
            std::size_t n = std::min(input_buffer.size(), read.size() - memory_next);
            read.copy(reinterpret_cast<char*>(input_buffer.data()), n, memory_next);
            memory_next += n;
            input_next = 0;
            input_end = n;
            pause_spent = false;
            return Fill::bytes;
        }
        if (timed && !pause_spent) {
            pause_spent = true;
            return Fill::timed_out;
        }
        if (memory_read >= memory_reads.size()) return Fill::ended;
        ++memory_read;
        memory_next = 0;
    }
}

// Reads what the terminal sent into the input buffer after its unread bytes, with the
// replies to the start-up queries taken out; the read's result.
ssize_t read_input() {
    bool was_holding = replies.held_length > 0;
    std::size_t room = READ_SIZE - std::min(input_end, READ_SIZE);
    // Readable a moment ago, but the driver may have taken a line back since (Ctrl-C at a
    // prompt): the read must not wait, or no signal could be served.
    NonBlocking unblocked(STDIN_FILENO);
    ssize_t got = ::read(STDIN_FILENO, raw_input.data(), room);
    if (got > 0) {
        read_time = Clock::now();
        if (!was_holding) held_since = read_time;
        std::span<const unsigned char> read(raw_input.data(), static_cast<std::size_t>(got));
        input_end += filter_replies(replies, read, std::span(input_buffer).subspan(input_end));
    }
    return got;
}

// When the bytes the filter holds stop being a possible answer: KEY_TIMEOUT after they
// came, or while the answers are awaited, not before REPLY_BOUND after the queries.
Clock::time_point held_deadline() {
    Clock::time_point deadline = held_since + KEY_TIMEOUT;
    if (replies.outstanding) deadline = std::max(deadline, queries_sent + REPLY_BOUND);
    return deadline;
}

// Refills the input buffer by the deadline. A read that held nothing but a reply, or the
// start of one, is followed by the next; held bytes whose rest did not come in time are
// let through as keys.
Fill fill_input(Clock::time_point deadline) {
    if (memory_io) return fill_from_memory(deadline != NO_DEADLINE);
    for (;;) {
        bool holding = replies.held_length > 0;
        bool ready = wait_for_input(holding ? std::min(deadline, held_deadline()) : deadline);
        input_next = input_end = 0;
        if (!ready) {
            if (holding && Clock::now() >= held_deadline()) {
                input_end = release_held(replies, input_buffer);
                read_time = held_since;
                return Fill::bytes;
            }
            if (Clock::now() >= deadline) return Fill::timed_out;
            continue;
        }
        ssize_t got = read_input();
        if (got > 0) {
            if (input_end > 0) return Fill::bytes;
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // In line mode the end-of-file key (Ctrl-D) also reads as 0 bytes. While the
        // terminal is still there that is a slip of the finger at a prompt, not the end
        // of input: the prompt goes on waiting. A hung-up terminal fails tcgetattr.
        termios modes;
        if (got == 0 && line_mode_on && ::tcgetattr(STDIN_FILENO, &modes) == 0) continue;
        return Fill::ended;
    }
}

[[noreturn]] void end_of_input() {
    if (input_end_hook) input_end_hook();
    std::_Exit(1);  // only without a hook: nothing sensible can follow
}

// Moves the unread bytes to the start of the input buffer, so that a read can add to them.
void compact_input() {
    std::memmove(input_buffer.data(), input_buffer.data() + input_next, input_end - input_next);
    input_end -= input_next;
    input_next = 0;
}

// Takes every Ctrl-C out of input_buffer[from .. input_end), keeping the other bytes in order;
// true when there was one.
bool take_out_interrupts(std::size_t from) {
    constexpr unsigned char INTERRUPT = 3;
    auto first = input_buffer.begin() + static_cast<std::ptrdiff_t>(from);
    auto last = input_buffer.begin() + static_cast<std::ptrdiff_t>(input_end);
    auto kept_end = std::remove(first, last, INTERRUPT);
    input_end = static_cast<std::size_t>(kept_end - input_buffer.begin());
    return kept_end != last;
}

// Reads what the terminal has sent, if anything, without waiting; true when Ctrl-C came or
// the terminal is gone. While the buffer is full of type-ahead nothing more is read.
bool take_typed_input(short events) {
    compact_input();
    const std::size_t before = input_end;
    if (memory_io) {
        while (memory_read < memory_reads.size() && input_end < READ_SIZE) {
            const std::string& read = memory_reads[memory_read];
            std::size_t n = std::min(READ_SIZE - input_end, read.size() - memory_next);
            read.copy(reinterpret_cast<char*>(input_buffer.data() + input_end), n, memory_next);
            input_end += n;
            memory_next += n;
            if (memory_next < read.size()) break;
            ++memory_read;
            memory_next = 0;
        }
        return take_out_interrupts(before);
    }
    if ((events & POLLIN) == 0 || input_end >= READ_SIZE) {
        if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) input_lost = true;
        return input_lost;
    }
    ssize_t got = read_input();
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        input_lost = true;
        return true;
    }
    return take_out_interrupts(before);
}

void apply(const termios& modes) { ::tcsetattr(STDIN_FILENO, TCSANOW, &modes); }

// A string capability of the terminal's entry; null when the entry lacks it.
const char* capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1) || *value == '\0') {
        return nullptr;
    }
    return value;
}

void enter_alternate_screen() {
    if (!alternate_screen) return;
    out(alternate_screen_on);
    flush_output();
}

// Reads until the device attributes have come (they answer the last query, so every
// reply is in) or the wait's time is up. Keys typed meanwhile stay in the input buffer,
// in order; a reply that comes later is taken out by the same filter.
void wait_for_replies() {
    const auto deadline = Clock::now() + REPLY_WAIT;
    while (replies.outstanding && input_end < READ_SIZE) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return;
        pollfd request{STDIN_FILENO, POLLIN, 0};
        int ready = ::poll(&request, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        ssize_t got = read_input();
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return;
    }
}

// Stops the whole process group, as the suspend key does in a shell (so that a wrapper
// script stops with the editor), and returns once it is continued. A process group without
// a job-control shell above it is not stopped at all and returns at once. The continue
// signal, held until the wait for input, is taken here: the caller asks for the one
// repaint itself.
void stop_job() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    struct sigaction own_action {};
    ::sigaction(SIGTSTP, &default_action, &own_action);
    ::kill(0, SIGTSTP);
    ::sigaction(SIGTSTP, &own_action, nullptr);
    sigset_t continued;
    sigemptyset(&continued);
    sigaddset(&continued, SIGCONT);
    const timespec no_wait{0, 0};
    while (::sigtimedwait(&continued, nullptr, &no_wait) == SIGCONT) {
    }
}

}  // namespace

void out(std::string_view text) {
    while (!text.empty()) {
        if (output_length == OUTPUT_CAPACITY) write_buffer();
        std::size_t n = std::min(text.size(), OUTPUT_CAPACITY - output_length);
        std::memcpy(output.data() + output_length, text.data(), n);
        output_length += n;
        text.remove_prefix(n);
    }
}

void out_byte(char byte) {
    if (output_length == OUTPUT_CAPACITY) write_buffer();
    output[output_length++] = byte;
}

// Formats in place when the text fits the buffer's free room; otherwise the buffer is
// written out first, and a text longer than the whole buffer is cut at its capacity
// (no caller writes anything near that long: every text is one screen field).
void out_vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    std::size_t room = OUTPUT_CAPACITY - output_length;
    int length = std::vsnprintf(output.data() + output_length, room, format, args);
    if (length >= 0 && static_cast<std::size_t>(length) >= room) {
        write_buffer();
        length = std::vsnprintf(output.data(), OUTPUT_CAPACITY, format, copy);
        room = OUTPUT_CAPACITY;
    }
    if (length >= 0) output_length += std::min(static_cast<std::size_t>(length), room - 1);
    va_end(copy);
}

void out_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    out_vformat(format, args);
    va_end(args);
}

void flush_output() {
    if (output_length == 0 || memory_io) return;
    write_buffer();
}

OperationCheck check_operation() {
    short events = POLLIN;
    if (!memory_io) {
        pollfd request{STDIN_FILENO, POLLIN, 0};
        const timespec no_wait{0, 0};
        // The held signals are let in for the length of the poll, and their handlers run.
        int ready = ::ppoll(&request, 1, &no_wait, &wait_mask);
        events = ready > 0 ? request.revents : 0;
    }
    if (ending_signal) return OperationCheck::stop;
    if (take_typed_input(events)) return OperationCheck::stop;
    if (!repaint_pending) return OperationCheck::go_on;
    repaint_pending = 0;
    if (resume_hook) resume_hook();
    return OperationCheck::repainted;
}

int next_byte() {
    // A terminating signal that came while output waited for the terminal, or during a long
    // operation, is served before the next key, not after every key already read (a long
    // paste); so is a terminal lost during a long operation.
    if (ending_signal && ending_signal_hook) serve_ending();
    if (input_lost) end_of_input();
    if (pushed_back >= 0) {
        int byte = pushed_back;
        pushed_back = -1;
        return byte;
    }
    if (input_next >= input_end && fill_input(NO_DEADLINE) != Fill::bytes) end_of_input();
    return input_buffer[input_next++];
}

int next_byte_within(std::chrono::milliseconds wait) {
    if (pushed_back >= 0 || input_next < input_end) return next_byte();
    switch (fill_input(read_time + wait)) {
        case Fill::bytes: return input_buffer[input_next++];
        case Fill::timed_out: return -1;
        case Fill::ended: break;
    }
    end_of_input();
}

void push_back(int byte) { pushed_back = byte & 0xFF; }

bool save_modes() {
    if (::tcgetattr(STDIN_FILENO, &saved_modes) != 0) return false;
    modes_saved = true;
    return true;
}

// Key mode: curses raw() and noecho(), then the driver set directly, since the curses
// library turns carriage-return and newline translation off on its own. Output
// translation stays on, so a newline always starts the next row.
// Pending output is flushed only after the switch: it often answers a prompt, and a key
// pressed as soon as the answer shows must not meet line mode, where the driver would
// echo it and turn Ctrl-C into a signal. Line mode translates output alike, so nothing
// written under it changes by coming out later.
void key_mode() {
    line_mode_on = false;
    if (memory_io) return;
    noecho();
    raw();
    if (modes_saved) {
        termios modes = saved_modes;
        modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
        modes.c_oflag |= OPOST | ONLCR;
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        apply(modes);
    }
    flush_output();
}

// Line mode: curses echo() and noraw(), then the driver set directly: echo, the
// driver's line editing, signals from keys, and Return delivered as byte 10.
void line_mode() {
    line_mode_on = true;
    if (memory_io) return;
    flush_output();
    echo();
    noraw();
    if (!modes_saved) return;
    termios modes = saved_modes;
    modes.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    modes.c_iflag |= ICRNL;
    modes.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
    modes.c_oflag |= OPOST | ONLCR;
    apply(modes);
}

// Held bytes of a possible answer stay with the filter: they are not typed input.
void discard_typed_input() {
    pushed_back = -1;
    input_next = input_end;
    if (memory_io) {
        if (memory_read < memory_reads.size()) memory_next = memory_reads[memory_read].size();
        return;
    }
    ::tcflush(STDIN_FILENO, TCIFLUSH);
}

bool type_known() {
    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return false;
    del_curterm(cur_term);
    return true;
}

bool size_known(int& height, int& width) {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        return false;
    }
    height = size.ws_row;
    width = size.ws_col;
    return true;
}

// The terminal's alternate screen, where its entry has one, so that the shell's screen
// is back as it was after the editor ends; a terminal without one (vt100) gets nothing.
// The curses library is told the size in the terminal's description, never the window's:
// its windows cost memory and time for every cell of the size it is told (a window that
// reports 10000 x 10000 took gigabytes), and the editor draws 24 x 80 whatever the window.
void start_curses() {
    if (memory_io) return;
    use_env(FALSE);
    initscr();
    alternate_screen_on = capability("smcup");
    alternate_screen_off = capability("rmcup");
    alternate_screen = alternate_screen_on != nullptr && alternate_screen_off != nullptr;
    enter_alternate_screen();
}

// The level control goes to standard error, and so do its query and its restore, when that
// is the terminal; otherwise they go with the screen's output to standard output, so that
// the terminal still gets them and a redirected standard error holds only the program's
// own messages.
void send_level_sequence(std::string_view bytes) {
    if (::isatty(STDERR_FILENO)) {
        std::fflush(stderr);
        write_all_to(STDERR_FILENO, bytes.data(), bytes.size());
    } else {
        out(bytes);
        flush_output();
    }
}

void select_vt100_level() {
    if (memory_io) return;
    send_level_sequence("\x1bP$q\"p\x1b\\\x1b[c");  // DECRQSS of the level, then DA1
    replies.outstanding = true;
    queries_sent = Clock::now();
    wait_for_replies();
    send_level_sequence(VT100_LEVEL);
}

// After endwin(): G1 back to the ordinary set, where the curses library's shutdown leaves
// the line-drawing set (a later Shift-Out byte would show line pieces), and the level
// the terminal reported at start, exactly as reported. Neither shows anything. The
// alternate screen is left before endwin(), whose own exit sequence then finds the
// shell's screen already back.
// The curses library's shutdown sets the scrolling region, and on a terminal without an
// alternate screen leaves the cursor on the last row, for the size it was told; on a window
// of another height both are set again for the real one (the cursor saved and restored
// around the region, which homes it).
namespace {
void fit_shutdown_to_window() {
    int rows = 0;
    int width = 0;  // not `columns`: the terminal description's names are macros
    if (!size_known(rows, width) || rows == LINES) return;
    out_format(
        "\x1b"
        "7\x1b[1;%dr\x1b"
        "8",
        rows);
    if (exit_ca_mode == nullptr || exit_ca_mode[0] == '\0') out_format("\x1b[%d;1H", rows);
}
}  // namespace

// A terminal that stopped taking output gets its modes back and nothing more: the
// curses library's shutdown would wait for it to drain.
void end_curses() {
    if (memory_io) return;
    if (alternate_screen) out(alternate_screen_off);
    flush_output();
    if (!stuck) {
        endwin();
        fit_shutdown_to_window();
    }
    if (modes_saved) apply(saved_modes);
    out("\x1b)B");
    flush_output();
    if (replies.level[0] != '\0') {
        std::array<char, REPLY_MAX + 8> restore{};
        std::snprintf(restore.data(), restore.size(), "\x1b[%s\"p", replies.level.data());
        send_level_sequence(restore.data());
    }
}

void error_format(const char* format, ...) {
    std::array<char, 8192> text{};
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    if (length <= 0) return;
    std::fflush(stderr);
    write_all_to(STDERR_FILENO, text.data(),
                 std::min(static_cast<std::size_t>(length), text.size() - 1));
}

// Hands the terminal back as the exit does, stops the job, and takes the terminal back once
// continued; the wait for input then repaints the screen.
void suspend() {
    if (memory_io) return;
    end_curses();
    stop_job();
    key_mode();
    enter_alternate_screen();
    if (replies.level[0] != '\0') send_level_sequence(VT100_LEVEL);
    repaint_pending = 1;
}

void repaint_now() {
    if (resume_hook) resume_hook();
}

void set_hooks(void (*on_resume)(), void (*on_input_end)()) {
    resume_hook = on_resume;
    input_end_hook = on_input_end;
}

void set_ending_signal_hook(void (*on_ending_signal)(int)) {
    ending_signal_hook = on_ending_signal;
}

void note_repaint_signal() { repaint_pending = 1; }

void note_ending_signal(int signal_number) { ending_signal = signal_number; }

void hold_signals(std::span<const int> signal_numbers) {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : signal_numbers) sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, &wait_mask);
    for (int signal_number : signal_numbers) sigdelset(&wait_mask, signal_number);
}

void use_memory(std::string input) { use_memory_reads({std::move(input)}); }

void use_memory_reads(std::vector<std::string> reads) {
    memory_io = true;
    memory_reads = std::move(reads);
    memory_read = 0;
    memory_next = 0;
    pause_spent = false;
    input_next = input_end = 0;
    input_lost = false;
    pushed_back = -1;
    output_length = 0;
    memory_output.clear();
}

std::string take_output() {
    write_buffer();
    std::string taken;
    taken.swap(memory_output);
    return taken;
}

bool in_line_mode() { return line_mode_on; }

}  // namespace fenk::terminal
