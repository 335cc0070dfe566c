// Fuzzes the key decoder: any byte stream, in reads with pauses between them, decodes into
// key records one after another until the input ends; no byte is lost or invented, a
// sequence is read to its end and no further, never across a pause, and a key gets a
// name exactly when its bytes are one of that name's forms.
#include <string>
#include <string_view>
#include <vector>

#include "control/input.h"
#include "fuzz_support.h"

namespace {

using fenk::Key;

bool is_parameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }

// The sequences that name a key, as terminals send them.
struct NamedForm {
    std::string_view bytes;
    Key name;
};
constexpr NamedForm NAMED_FORMS[] = {
    {"\x1b[A", Key::up},         {"\x1bOA", Key::up},       {"\x1b[B", Key::down},
    {"\x1bOB", Key::down},       {"\x1b[C", Key::right},    {"\x1bOC", Key::right},
    {"\x1b[D", Key::left},       {"\x1bOD", Key::left},     {"\x1b[5~", Key::page_up},
    {"\x1b[6~", Key::page_down}, {"\x1b[H", Key::home},     {"\x1b[1~", Key::home},
    {"\x1bOH", Key::home},       {"\x1b[F", Key::end},      {"\x1b[4~", Key::end},
    {"\x1bOF", Key::end},        {"\x1b[200~", Key::paste}, {"\x1b[201~", Key::paste},
    {"\x1b[I", Key::report},     {"\x1b[O", Key::report},
};

// The mouse reports with decimal coordinates: ESC [ < and parameters, then M or m; or
// ESC [ with three numbers, then M.
bool is_decimal_mouse_report(std::string_view s) {
    if (s.size() < 4 || s.substr(0, 2) != "\x1b[") return false;
    std::string_view parameters = s.substr(2, s.size() - 3);
    for (char c : parameters) {
        if (!is_parameter(static_cast<std::uint8_t>(c))) return false;
    }
    const char last = s.back();
    if (parameters.starts_with('<')) return last == 'M' || last == 'm';
    if (last != 'M' || parameters.find_first_not_of("0123456789;") != std::string_view::npos) {
        return false;
    }
    std::size_t separators = 0;
    for (char c : parameters) separators += c == ';';
    return separators == 2;
}

// The device attributes a terminal answers with: ESC [ ? and parameters, then c.
bool is_device_attributes(std::string_view s) {
    if (s.size() < 4 || s.substr(0, 3) != "\x1b[?" || s.back() != 'c') return false;
    for (char c : s.substr(2, s.size() - 3)) {
        if (!is_parameter(static_cast<std::uint8_t>(c))) return false;
    }
    return true;
}

Key name_of(std::string_view sequence) {
    for (const NamedForm& form : NAMED_FORMS) {
        if (form.bytes == sequence) return form.name;
    }
    if (is_decimal_mouse_report(sequence) || is_device_attributes(sequence)) return Key::report;
    return Key::other;
}

// The input as the editor gets it: the bytes in order, and where a pause comes.
struct Stream {
    std::string bytes;
    std::vector<bool> pause_before;  // one more entry than bytes: a pause before byte i

    bool pause_in(std::size_t from, std::size_t to) const {  // before any byte in (from, to]
        for (std::size_t i = from + 1; i <= to && i < pause_before.size(); ++i) {
            if (pause_before[i]) return true;
        }
        return false;
    }
    std::uint8_t at(std::size_t i) const { return static_cast<std::uint8_t>(bytes[i]); }
};

Stream stream_of(const std::uint8_t* data, std::size_t size) {
    Stream stream;
    stream.pause_before.push_back(false);
    const std::vector<std::string> reads = fenk_fuzz::reads_of(data, size);
    for (std::size_t r = 0; r < reads.size(); ++r) {
        if (r > 0) stream.pause_before.back() = true;
        for (char byte : reads[r]) {
            stream.bytes += byte;
            stream.pause_before.push_back(false);
        }
    }
    return stream;
}

// A sequence of `length` bytes from `at`. It ends in one of three ways: complete, with its
// last byte; broken by a control byte, which is not counted and starts the next key; or
// cut short by a pause right after it.
void check_sequence(const fenk::KeyRecord& key, const Stream& s, std::size_t at,
                    std::size_t length) {
    fenk_fuzz::check(length >= 2 && key.second == s.at(at + 1), "ESC and its second byte");
    fenk_fuzz::check(!s.pause_in(at + 1, at + length - 1), "no pause inside a sequence");
    const std::size_t next = at + length;
    const bool x10_report = key.second == '[' && length >= 3 && s.at(at + 2) == 'M';
    const bool broken = next < s.bytes.size() && !s.pause_before[next] && key.final_byte < 0x20 &&
                        key.final_byte == s.at(next) && !x10_report;
    const bool cut = !broken && (next >= s.bytes.size() || s.pause_before[next]);
    if (!broken) fenk_fuzz::check(key.final_byte == s.at(next - 1), "the last byte is final");
    if (x10_report) {
        fenk_fuzz::check(key.name == Key::report && length <= 6, "ESC [ M and three bytes");
        fenk_fuzz::check(length == 6 || cut, "a mouse report is cut short only by a pause");
        return;
    }
    for (std::size_t i = at + 2; i + 1 < next; ++i) {
        fenk_fuzz::check(s.at(i) >= 0x20, "no control byte inside a sequence");
    }
    if (broken || (cut && key.name == Key::other)) return;
    std::string_view bytes(s.bytes.data() + at, length);
    if (key.second == 'O') {
        fenk_fuzz::check(length == 3, "ESC O and one byte");
    } else if (length > 2 && s.at(at + 2) == '[') {  // the Linux console's ESC [ [ and one byte
        fenk_fuzz::check(length == 4, "ESC [ [ and one byte");
    } else {
        fenk_fuzz::check(key.second == '[', "a CSI");
        for (std::size_t i = at + 2; i + 1 < next; ++i) {
            fenk_fuzz::check(is_parameter(s.at(i)) || is_intermediate(s.at(i)),
                             "parameter and intermediate bytes inside");
        }
    }
    fenk_fuzz::check(key.name == name_of(bytes), "key.name == name_of(bytes)");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Stream s = stream_of(data, size);
    fenk_fuzz::feed(data, size);
    std::size_t consumed = 0;
    try {
        for (;;) {
            fenk::KeyRecord key;
            fenk::read_key(key);
            const auto length = static_cast<std::size_t>(key.length);
            fenk_fuzz::check(consumed + length <= s.bytes.size(), "consumed + length <= size");
            fenk_fuzz::check(key.first == s.at(consumed), "key.first is the next byte");
            const std::size_t next = consumed + 1;
            const bool pause_next = next >= s.bytes.size() || s.pause_before[next];
            if (key.name == Key::byte) {
                fenk_fuzz::check(key.first != fenk::KEY_ESC && length == 1, "one byte, no ESC");
                fenk_fuzz::check(key.second == 0 && key.final_byte == 0, "no more bytes");
            } else if (key.name == Key::lone_escape) {
                fenk_fuzz::check(length == 1 && key.second == 0, "ESC alone");
                fenk_fuzz::check(pause_next, "a lone ESC only before a pause");
            } else if (key.name == Key::escape) {
                // The byte after ESC is pushed back and read again as the next key.
                fenk_fuzz::check(length == 1 && !pause_next && key.second == s.at(next),
                                 "ESC and the byte that follows at once");
                fenk_fuzz::check(key.second != '[' && key.second != 'O' && key.final_byte == 0,
                                 "the byte after ESC starts no sequence");
            } else {
                check_sequence(key, s, consumed, length);
            }
            consumed += length;
            fenk::terminal::take_output();
        }
    } catch (const fenk_fuzz::InputEnded&) {
    }
    fenk_fuzz::check(consumed == s.bytes.size(), "every byte is read");
    return 0;
}
