// Whole-program random sessions: a seeded generator drives the real editor on a
// pseudo-terminal through navigation (arrows in both forms, page keys, sequences that name
// nothing), G and J (decimal, hex, junk), both edit modes, undo, searches, the chart,
// repaints, loads (and their question) and saves, over images of edge sizes, and over sparse
// images of 2^31 bytes and more, opened in place, with islands of data at their ends and around
// 2^31 and 2^32. A reference model predicts the message field and the status line after every
// command (and the counter and cursor after every key inside an edit mode), and at the end every
// file on disk byte for byte.
//
// FENK_RANDOM_SESSIONS sets the number of sessions (spread over the shards), FENK_RANDOM_SEED
// replays one seed alone. A failure names the seed and prints the keys sent so far.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "editor_model.h"
#include "editor_session.h"

namespace fenk_test {
namespace {

using Arrow = EditorModel::Arrow;
using Mode = EditorModel::Mode;

constexpr int SHARDS = 4;
constexpr int DEFAULT_SESSIONS = 40;
constexpr std::int32_t IMAGE_SIZES[] = {0, 1, 19, 20, 239, 240, 241, 479, 480, 719, 1000, 2400};
// Sizes of the images opened in place, which one session in four has.
constexpr std::int64_t TWO_GIB = std::int64_t{1} << 31;
constexpr std::int64_t FOUR_GIB = std::int64_t{1} << 32;
constexpr std::int64_t LARGE_SIZES[] = {TWO_GIB, TWO_GIB + 241, FOUR_GIB + 5, FOUR_GIB + 480};
// A search in a large image may scan at most this far: holes are read as zeros, at about
// 1 GB/s, and the sessions must stay quick.
constexpr std::int64_t LARGE_SEARCH_REACH = std::int64_t{64} << 20;

std::string escaped(std::string_view bytes) {
    std::string out;
    for (char byte : bytes) {
        auto c = static_cast<unsigned char>(byte);
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string trimmed(std::string text) { return text.substr(0, text.find_last_not_of(' ') + 1); }

// An arrow as terminals send it: ESC [ or, with the cursor keys in application mode, ESC O.
std::string arrow_keys(Arrow arrow, bool application) {
    std::string keys = application ? "\x1bO" : "\x1b[";
    switch (arrow) {
        case Arrow::up: return keys + "A";
        case Arrow::down: return keys + "B";
        case Arrow::right: return keys + "C";
        case Arrow::left: return keys + "D";
    }
    return "";
}

// The page keys and the forms of Home and End, with the arrow each acts as in the command
// loop.
const std::pair<const char*, Arrow> PAGE_KEYS[] = {
    {"\x1b[5~", Arrow::up},    {"\x1b[6~", Arrow::down}, {"\x1b[H", Arrow::left},
    {"\x1b[1~", Arrow::left},  {"\x1bOH", Arrow::left},  {"\x1b[F", Arrow::right},
    {"\x1b[4~", Arrow::right}, {"\x1bOF", Arrow::right},
};

// Complete sequences that name no key: function keys, modified arrows and page keys, keys
// with intermediate bytes, malformed ones (ended by the byte that breaks them).
const char* const OTHER_SEQUENCES[] = {
    "\x1b[15~",  "\x1b[24~",   "\x1bOP",    "\x1bOS",         "\x1b[1;5A", "\x1b[1;2D",
    "\x1b[5;5~", "\x1b[2~",    "\x1b[3~",   "\x1b[Z",         "\x1b[2 q",  "\x1b[?25h",
    "\x1bOx",    "\x1b[1\x01", "\x1b[\x7f", "\x1b[12;3 \x05",
};

// The bytes of a file, its holes skipped: only the parts that hold data are read.
SparseBytes read_sparse(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0) return SparseBytes();
    SparseBytes bytes = SparseBytes::zeros(status.st_size);
    std::string chunk(1 << 16, '\0');
    for (off_t at = 0; at < status.st_size;) {
        off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) break;
        off_t hole = std::min<off_t>(::lseek(fd, data, SEEK_HOLE), status.st_size);
        for (at = data; at < hole;) {
            auto want = static_cast<std::size_t>(std::min<off_t>(hole - at, 1 << 16));
            ssize_t got = ::pread(fd, chunk.data(), want, at);
            if (got <= 0) break;
            for (ssize_t i = 0; i < got; ++i)
                if (chunk[static_cast<std::size_t>(i)] != 0)
                    bytes.set(at + i,
                              static_cast<unsigned char>(chunk[static_cast<std::size_t>(i)]));
            at += got;
        }
        at = hole;
    }
    ::close(fd);
    return bytes;
}

// Writes `bytes` as a sparse file: its size, then its non-zero bytes in runs.
void write_sparse(const std::string& path, const SparseBytes& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, bytes.size()), 0);
    for (const auto& [offset, value] : bytes.nonzero()) {
        ASSERT_EQ(::pwrite(fd, &value, 1, offset), 1);
    }
    ::close(fd);
}

std::string describe(const SparseBytes& bytes) {
    std::string text = std::to_string(bytes.size()) + " bytes;";
    int shown = 0;
    for (const auto& [offset, value] : bytes.nonzero()) {
        if (++shown > 40) return text + " ...";
        text += " " + std::to_string(offset) + "=" + std::to_string(value);
    }
    return text;
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// One session: the generator, the real editor and the model, in step.
class RandomSession {
  public:
    explicit RandomSession(std::uint32_t seed) : seed_(seed), rng_(seed) {}

    // Runs the whole session; the result explains a failure with the seed and the key log.
    testing::AssertionResult run();
    std::size_t keys_sent() const { return keys_; }

  private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }

    void send(const std::string& what, const std::string& bytes) {
        log_ += "  " + what + ": \"" + escaped(bytes) + "\"\n";
        keys_ += bytes.size();
        session_->send(bytes);
    }
    testing::AssertionResult fail(testing::AssertionResult why) {
        return testing::AssertionFailure() << "random session, seed " << seed_ << " (replay with "
                                           << "FENK_RANDOM_SEED=" << seed_ << "), image of "
                                           << original_.size() << " bytes\nkeys sent:\n"
                                           << log_ << why.message();
    }

    // Small images keep the counters at their home columns; the long counters of a large
    // one stand further left, wherever they fit.
    bool status_matches() const {
        if (large_) {
            std::string row = session_->row_text(16);
            return row.find(model_->sector_counter() + " ") != std::string::npos &&
                   row.find(model_->offset_counter()) != std::string::npos;
        }
        return trimmed(session_->text(16, 31, 22)) == model_->sector_counter() &&
               trimmed(session_->text(16, 53, 28)) == model_->offset_counter();
    }
    testing::AssertionResult expect_message(const std::string& message, bool after_prompt = false);
    testing::AssertionResult expect_edit_state(const std::string* message);
    testing::AssertionResult expect_prompt(const std::string& text, std::pair<int, int> cursor);

    std::string make_image(std::int32_t size);
    SparseBytes make_large_image(std::int64_t size);
    std::int64_t near_a_place(std::int64_t low, std::int64_t high, std::int64_t unit);
    bool search_reaches_too_far(const std::function<std::string(EditorModel&)>& search) const;
    std::string search_line();
    std::string number_answer(std::int64_t low, std::int64_t high, std::int64_t unit,
                              std::optional<std::int64_t>& n, bool& valid);
    std::string other_sequence() { return OTHER_SEQUENCES[pick(std::size(OTHER_SEQUENCES))]; }
    std::string declining_key();
    SparseBytes disk_bytes(const std::string& name) const;

    testing::AssertionResult command();
    testing::AssertionResult edit_session();
    testing::AssertionResult number_command(bool sector);
    testing::AssertionResult search_command();
    testing::AssertionResult load_command();
    testing::AssertionResult sequence_command();
    testing::AssertionResult finish();
    testing::AssertionResult check_files(const std::string& emergency);

    std::uint32_t seed_;
    std::mt19937 rng_;
    std::string log_;
    std::size_t keys_ = 0;
    SparseBytes original_;
    bool large_ = false;                 // the image is opened in place
    std::vector<std::int64_t> islands_;  // where the data of a large image lies
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<EditorModel> model_;
};

testing::AssertionResult RandomSession::expect_message(const std::string& message,
                                                       bool after_prompt) {
    auto result = session_->wait_until([&] {
        return message_text(*session_) == message && session_->cursor() == std::pair{19, 14} &&
               status_matches();
    });
    if (!result) {
        return result << "\nexpected message \"" << message << "\", " << model_->sector_counter()
                      << ", " << model_->offset_counter();
    }
    if (!after_prompt) return result;
    // G and J show their answer before they return to key mode: a key typed in between would
    // be echoed. Wait for the mode switch itself.
    for (int i = 0; i < 2000; ++i) {
        if ((session_->child_termios().c_lflag & ICANON) == 0) return result;
        session_->pump(std::chrono::milliseconds(2));
    }
    return testing::AssertionFailure() << "still in line mode after the prompt\n"
                                       << session_->dump();
}

testing::AssertionResult RandomSession::expect_edit_state(const std::string* message) {
    auto result = session_->wait_until([&] {
        return (message == nullptr || message_text(*session_) == *message) &&
               session_->cursor() == model_->edit_cursor() && status_matches();
    });
    if (!result) {
        auto [row, col] = model_->edit_cursor();
        result << "\nexpected " << model_->sector_counter() << ", " << model_->offset_counter()
               << ", cursor at row " << row << " col " << col;
    }
    return result;
}

testing::AssertionResult RandomSession::expect_prompt(const std::string& text,
                                                      std::pair<int, int> cursor) {
    auto result = session_->wait_until(
        [&] { return message_text(*session_) == text && session_->cursor() == cursor; });
    if (!result) result << "\nexpected the prompt \"" << text << "\"";
    return result;
}

// Bytes from a small alphabet, so that searches find something, with some of every kind.
std::string RandomSession::make_image(std::int32_t size) {
    const std::string alphabet("ab-$\0\xff\n", 7);
    std::string bytes;
    for (std::int32_t i = 0; i < size; ++i) {
        bytes +=
            chance(70) ? alphabet[static_cast<std::size_t>(pick(7))] : static_cast<char>(pick(256));
    }
    return bytes;
}

// Islands of data in a sea of zeros: at the start, around 2^31 and 2^32 when the image
// reaches past them, and at the end.
SparseBytes RandomSession::make_large_image(std::int64_t size) {
    SparseBytes bytes = SparseBytes::zeros(size);
    islands_ = {0, TWO_GIB - 300, FOUR_GIB - 300, size - 600};
    std::erase_if(islands_, [&](std::int64_t at) { return at + 600 > size; });
    islands_.push_back(size - 600);
    for (std::int64_t at : islands_) {
        std::string island = make_image(600);
        for (std::size_t i = 0; i < island.size(); ++i)
            bytes.set(at + static_cast<std::int64_t>(i), static_cast<unsigned char>(island[i]));
    }
    return bytes;
}

// A number in [low, high]: for a small image anywhere; for a large one near one of its
// islands or ends (`unit` bytes a step: 1 for offsets, 240 for sectors).
std::int64_t RandomSession::near_a_place(std::int64_t low, std::int64_t high, std::int64_t unit) {
    if (!large_) return std::uniform_int_distribution<std::int64_t>(low, high)(rng_);
    std::vector<std::int64_t> places = islands_;
    places.push_back(model_->image_size());
    std::int64_t at = places[static_cast<std::size_t>(pick(static_cast<int>(places.size())))];
    std::int64_t n =
        at / unit + std::uniform_int_distribution<std::int64_t>(-3, 800 / unit + 3)(rng_);
    return std::clamp(n, low, high);
}

// True when `search`, done on the model, shows that the editor's search in a large image
// would scan further than the sessions allow. Both directions are counted as the worse.
bool RandomSession::search_reaches_too_far(
    const std::function<std::string(EditorModel&)>& search) const {
    if (!large_) return false;
    EditorModel probe = *model_;
    std::int64_t from = probe.cursor_offset();
    if (search(probe) == "String found")
        return std::abs(probe.cursor_offset() - from) > LARGE_SEARCH_REACH;
    return std::max(probe.image_size() - from, from) > LARGE_SEARCH_REACH;
}

SparseBytes RandomSession::disk_bytes(const std::string& name) const {
    for (const auto& [saved, bytes] : model_->saved_files())
        if (saved == name) return bytes;
    return original_;  // only f.bin exists unless saved
}

std::string RandomSession::search_line() {
    const SparseBytes& image = model_->image();
    const int kind = pick(10);
    if (kind < 4 && image.size() > 0) {
        // A piece of the image: as text when it can be typed on a line, else in hex.
        std::int64_t at = near_a_place(0, image.size() - 1, 1);
        std::string piece = image.range(at, 1 + pick(4));
        bool typable =
            std::all_of(piece.begin(), piece.end(), [](char c) { return c >= 32 && c < 127; });
        if (typable && chance(60)) return piece;
        std::string line = "$";
        for (char byte : piece) {
            auto c = static_cast<unsigned char>(byte);
            char hex[4];
            std::snprintf(hex, sizeof hex, chance(50) ? "%02x" : "%02X", c);
            line += hex;
        }
        return line;
    }
    if (kind < 6) {
        std::string line = "$";
        for (int i = pick(6); i >= 0; --i) line += "0123456789abcdefABCDEF"[pick(22)];
        return line;
    }
    if (kind == 6) return chance(50) ? "$4g" : "$41 42";
    if (kind == 7) return chance(50) ? "" : "$";
    std::string line;
    for (int i = pick(3); i >= 0; --i) line += "ab-$x"[pick(5)];
    return line;
}

// The typed answer to G or J; n gets the value the editor should see (nullopt: outside 64
// bits), valid is false for an answer that is no number at all. Decimal or hex ($ or 0x,
// either case), blanks around it now and then; or a number with junk after it.
std::string RandomSession::number_answer(std::int64_t low, std::int64_t high, std::int64_t unit,
                                         std::optional<std::int64_t>& n, bool& valid) {
    valid = true;
    const int kind = pick(24);
    if (kind < 2) {
        valid = false;
        const char* junk[] = {"x1", "-", "0x", "$", "4,096", "5 ha", "12abc", "-$5", "0x1g", "1a"};
        return junk[pick(std::size(junk))];
    }
    if (kind == 2) {
        // Past 32 bits, valid numbers now; past 64 bits, out of range whatever the image.
        const std::pair<const char*, std::optional<std::int64_t>> huge[] = {
            {"99999999999", 99999999999},
            {"-2147483649", -2147483649},
            {"0x80000000", 0x80000000},
            {"$FFFFFFFFF", 0xFFFFFFFFF},
            {"99999999999999999999", std::nullopt},
            {"-9223372036854775809", std::nullopt},
            {"0x8000000000000000", std::nullopt},
            {"$1FFFFFFFFFFFFFFFF", std::nullopt},
        };
        const auto& [text, value] = huge[pick(std::size(huge))];
        n = value;
        return text;
    }
    n = near_a_place(low, high, unit);
    std::string text = std::to_string(*n);
    if (kind == 3 && *n >= 0) text = "+" + text;
    if (kind >= 4 && kind < 10 && *n >= 0) {
        char hex[24];
        std::snprintf(hex, sizeof hex, chance(50) ? "%llx" : "%llX",
                      static_cast<unsigned long long>(*n));
        text = (chance(50) ? "$" : chance(50) ? "0x" : "0X") + std::string(hex);
    }
    if (kind == 10) {
        valid = false;
        text += chance(50) ? " ha" : "xq";  // "xc" after a 0 would be hex
    }
    if (kind == 11) text = " \t" + text + "  ";
    return text;
}

// A key that declines a question: a letter other than y, Return, or a whole sequence.
std::string RandomSession::declining_key() {
    const int kind = pick(4);
    if (kind == 0) return chance(50) ? "n" : "Y";
    if (kind == 1) return arrow_keys(static_cast<Arrow>(pick(4)), chance(50));
    if (kind == 2) return PAGE_KEYS[pick(std::size(PAGE_KEYS))].first;
    return chance(30) ? "\r" : other_sequence();
}

testing::AssertionResult RandomSession::number_command(bool sector) {
    send(sector ? "G" : "J", sector ? (chance(50) ? "g" : "G") : (chance(50) ? "j" : "J"));
    if (auto r = expect_prompt(sector ? "Enter sector to goto:" : "Enter byte to jump to:",
                               {19, sector ? 36 : 37});
        !r)
        return r;
    std::optional<std::int64_t> n;
    bool valid = true;
    std::string answer = sector ? number_answer(-1, model_->last_sector() + 3, 240, n, valid)
                                : number_answer(-2, model_->image_size() + 2, 1, n, valid);
    send("answer", answer + "\r");
    if (!valid) return expect_message("Not a valid number", true);
    return expect_message(sector ? model_->goto_sector(n) : model_->jump_to_byte(n), true);
}

testing::AssertionResult RandomSession::search_command() {
    const int direction = chance(50) ? 1 : -1;
    std::string line = search_line();
    if (search_reaches_too_far([&](EditorModel& m) { return m.search(direction, line); }))
        line = chance(50) ? "$4g" : "$";
    send(direction > 0 ? ">" : "<", direction > 0 ? ">" : "<");
    if (auto r = expect_prompt("Enter string to locate ($num for hex):", {19, 53}); !r) return r;
    send("pattern", line + "\r");
    return expect_message(model_->search(direction, line));
}

testing::AssertionResult RandomSession::edit_session() {
    const Mode mode = chance(50) ? Mode::hex : Mode::text;
    send("edit", mode == Mode::hex ? (chance(50) ? "H" : "h") : (chance(50) ? "A" : "a"));
    std::string message = model_->enter(mode);
    if (auto r = expect_edit_state(&message); !r) return r;
    for (int keys = 3 + pick(30); keys > 0; --keys) {
        const int kind = pick(20);
        const std::string* wait_for = nullptr;
        if (kind < 8) {
            // Up and down turn pages most often.
            const Arrow arrow = kind < 3   ? Arrow::down
                                : kind < 5 ? Arrow::up
                                : kind < 7 ? Arrow::right
                                           : Arrow::left;
            send("arrow", arrow_keys(arrow, chance(30)));
            model_->edit_arrow(arrow);
        } else if (kind == 8 && chance(30)) {
            send("repaint", "\x0c");
            wait_for = &message;
        } else {
            unsigned char key;
            if (mode == Mode::hex) {
                key = static_cast<unsigned char>(chance(90) ? "0123456789abcdefABCDEF"[pick(22)]
                                                            : "gz \t"[pick(4)]);
            } else if (chance(75)) {
                key = static_cast<unsigned char>(32 + pick(95));
            } else if (chance(70)) {
                key = static_cast<unsigned char>(pick(32));
                if (key == 12 || key == 27) key = 'q';
            } else {
                key = static_cast<unsigned char>(127 + pick(129));
            }
            send("key", std::string(1, static_cast<char>(key)));
            model_->edit_key(key);
        }
        if (auto r = expect_edit_state(wait_for); !r) return r;
    }
    // ESC ESC; or ESC and a key, which is swallowed; or any other whole sequence, which
    // swallows nothing: the key after it is a command again.
    const int way = pick(4);
    if (way < 2) {
        send("leave", chance(70) ? "\x1b\x1b" : "\x1bq");
        return expect_message("Returning to command mode");
    }
    send("leave", way == 2 ? PAGE_KEYS[pick(std::size(PAGE_KEYS))].first : other_sequence());
    if (auto r = expect_message("Returning to command mode"); !r) return r;
    send("ctrl-c", "\x03");
    return expect_message("Hit 'Q' to exit");
}

testing::AssertionResult RandomSession::command() {
    const int kind = pick(32);
    if (kind < 8) {
        const Arrow arrow = static_cast<Arrow>(kind % 4);
        send("arrow", arrow_keys(arrow, chance(30)));
        return expect_message(model_->arrow_command(arrow));
    }
    if (kind < 10) return number_command(true);
    if (kind < 12) return number_command(false);
    if (kind < 18) return edit_session();
    if (kind < 20) {
        send("undo", chance(50) ? "u" : "U");
        return expect_message(model_->undo());
    }
    if (kind < 23) return search_command();
    if (kind < 25 && search_reaches_too_far([](EditorModel& m) { return m.continue_search(); })) {
        send("ctrl-c", "\x03");
        return expect_message("Hit 'Q' to exit");
    }
    if (kind < 25) {
        send("continue", chance(50) ? "c" : "C");
        return expect_message(model_->continue_search());
    }
    if (kind == 25) {
        send("repaint", "\x0c");
        return expect_message("Waiting for command");
    }
    if (kind == 26) {
        send("chart", "t");
        if (auto r = session_->wait_for_row(24, "  Hit space to continue"); !r) return r;
        send("space", chance(50) ? " " : "x\r ");
        return expect_message("Waiting for command");
    }
    if (kind == 27) {
        send("save", "s");
        if (auto r = expect_prompt("Enter save-file, return for " + model_->file_name(), {17, 14});
            !r)
            return r;
        std::string name = chance(60) ? "" : (chance(50) ? "g.bin" : "f.bin");
        send("name", name + "\r");
        return expect_message(model_->save(name));
    }
    if (kind == 28) return load_command();
    if (kind == 29 && model_->modified()) {
        send("quit", "q");
        if (auto r = expect_prompt("File modified, Ok to exit?", {19, 41}); !r) return r;
        send("answer", declining_key());
        return expect_message("Returning to command mode");
    }
    if (kind == 30) {
        send("ctrl-c", "\x03");
        return expect_message("Hit 'Q' to exit");
    }
    if (kind == 31 && chance(50)) return sequence_command();
    const char* junk[] = {"x", "1", "\r", "\x1bP", "\x80", "\x1c"};
    send("no command", junk[pick(6)]);
    return expect_message("Not a valid command");
}

// A page key, which acts as its arrow, or a sequence that names no key, which is dropped
// whole: Ctrl-C after it shows that nothing of it was read as a command.
testing::AssertionResult RandomSession::sequence_command() {
    if (chance(50)) {
        const auto& [keys, arrow] = PAGE_KEYS[pick(std::size(PAGE_KEYS))];
        send("page key", keys);
        return expect_message(model_->arrow_command(arrow));
    }
    send("sequence", other_sequence() + "\x03");
    return expect_message("Hit 'Q' to exit");
}

// L: with unsaved edits first the question, which any key but y declines; then the name,
// blanks around it now and then.
testing::AssertionResult RandomSession::load_command() {
    std::string name = chance(50) || disk_bytes("g.bin") == original_ ? "f.bin" : "g.bin";
    bool g_exists = false;
    for (const auto& entry : model_->saved_files()) g_exists |= entry.first == "g.bin";
    if (!g_exists) name = "f.bin";
    send("load", "L");
    if (model_->modified()) {
        if (auto r = expect_prompt("File modified, Ok to load?", {19, 41}); !r) return r;
        if (chance(40)) {
            send("answer", declining_key());
            return expect_message("Returning to command mode");
        }
        send("answer", "y");
    }
    if (auto r = expect_prompt("Enter complete path to file", {17, 14}); !r) return r;
    send("path", (chance(30) ? "  " + name + " \t" : name) + "\r");
    return expect_message(model_->load(name, disk_bytes(name)));
}

testing::AssertionResult RandomSession::check_files(const std::string& emergency) {
    std::set<std::string> expected{"f.bin"};
    for (const auto& entry : model_->saved_files()) expected.insert(entry.first);
    if (!emergency.empty()) expected.insert(emergency);
    std::vector<std::string> present = files_in(dir_->path());
    if (std::set<std::string>(present.begin(), present.end()) != expected) {
        std::string list;
        for (const auto& name : present) list += " " + name;
        return testing::AssertionFailure() << "files in the directory:" << list;
    }
    for (const auto& name : expected) {
        if (name == emergency) continue;
        SparseBytes want = disk_bytes(name);
        SparseBytes have = read_sparse(dir_->file(name));
        if (have != want) {
            return testing::AssertionFailure()
                   << name << " differs from the model: " << describe(have) << "\ninstead of "
                   << describe(want);
        }
    }
    if (emergency.empty()) return testing::AssertionSuccess();
    // The copy of a whole image is the image; that of an image opened in place is a hex
    // dump of the unsaved edits, which xxd -r writes into the file.
    std::string target = dir_->file(model_->file_name());
    if (model_->in_place()) {
        std::string command = "xxd -r " + dir_->file(emergency) + " " + target;
        if (std::system(command.c_str()) != 0) return testing::AssertionFailure() << command;
    } else {
        target = dir_->file(emergency);
    }
    SparseBytes have = read_sparse(target);
    if (have != model_->image()) {
        return testing::AssertionFailure()
               << "the emergency copy " << emergency << " gives " << describe(have)
               << "\ninstead of " << describe(model_->image());
    }
    return testing::AssertionSuccess();
}

// Ends the session one of three ways: save and quit, quit and confirm, or hang up (an
// emergency copy of unsaved edits). Then checks every file byte for byte.
testing::AssertionResult RandomSession::finish() {
    const int way = pick(3);
    std::string emergency;
    if (way == 0) {
        send("save", "S");
        if (auto r = expect_prompt("Enter save-file, return for " + model_->file_name(), {17, 14});
            !r)
            return r;
        send("name", "\r");
        if (auto r = expect_message(model_->save("")); !r) return r;
        send("quit", "q");
    } else if (way == 1) {
        send("quit", "q");
        if (model_->modified()) {
            if (auto r = expect_prompt("File modified, Ok to exit?", {19, 41}); !r) return r;
            send("answer", "y");
        }
    } else {
        log_ += "  hang up\n";
        session_->hang_up();
        if (model_->modified()) emergency = model_->file_name() + ".save";
    }
    if (auto r = session_->wait_exit_status(0); !r) return r;
    return check_files(emergency);
}

testing::AssertionResult RandomSession::run() {
    // One session in four, spread over the shards.
    large_ = seed_ % 4 == seed_ / 4 % 4;
    if (large_) {
        original_ = make_large_image(LARGE_SIZES[seed_ / 16 % std::size(LARGE_SIZES)]);
    } else {
        original_ = SparseBytes(make_image(IMAGE_SIZES[seed_ % std::size(IMAGE_SIZES)]));
    }
    dir_ = std::make_unique<TempDir>();
    write_sparse(dir_->file("f.bin"), original_);
    model_ = std::make_unique<EditorModel>("f.bin", original_, large_);
    SessionOptions options;
    options.working_dir = dir_->path();
    session_ = std::make_unique<Session>(Session::fenk({"f.bin"}, options));
    std::string size = std::to_string(original_.size());
    std::string opened = large_ ? "File opened in place, filesize= " + size + " bytes"
                                : "Image loaded, filesize= " + size + " bytes";
    if (auto r = expect_message(opened); !r) return fail(r);
    for (int commands = 8 + pick(20); commands > 0; --commands) {
        if (auto r = command(); !r) return fail(r);
    }
    if (auto r = finish(); !r) return fail(r);
    return testing::AssertionSuccess();
}

int env_number(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

class RandomSessions : public testing::TestWithParam<int> {};

TEST_P(RandomSessions, EditorAgreesWithTheModelAndLosesNoByte) {
    const int shard = GetParam();
    const int replay = env_number("FENK_RANDOM_SEED", -1);
    if (replay >= 0 && shard != 0) GTEST_SKIP() << "replaying one seed in shard 0";
    const int sessions = replay >= 0 ? 1 : env_number("FENK_RANDOM_SESSIONS", DEFAULT_SESSIONS);
    const int base = env_number("FENK_RANDOM_BASE", 1);
    std::size_t keys = 0;
    int run = 0;
    for (int i = shard; i < sessions; i += SHARDS) {
        auto seed = static_cast<std::uint32_t>(replay >= 0 ? replay : base + i);
        RandomSession session(seed);
        ASSERT_TRUE(session.run());
        keys += session.keys_sent();
        ++run;
    }
    std::printf("shard %d: %d sessions, %zu keys\n", shard, run, keys);
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomSessions, testing::Range(0, SHARDS));

}  // namespace
}  // namespace fenk_test
