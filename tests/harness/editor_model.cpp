// The reference model of the editor, written from the rules of each command rather than
// from the editor's code, so that the two can disagree.
#include "editor_model.h"

#include <algorithm>

namespace fenk_test {
namespace {

// Bytes per sector and per row of the sector view: 12 rows of 20 bytes make one 240-byte sector.
constexpr std::int64_t SECTOR = 240;
constexpr std::int64_t ROW = 20;

// Gives the value of one hex digit in either case, and -1 for any other character, which callers
// take as not hex.
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Only non-zero bytes go into the map, so an all-zero string of any length keeps just its size.
SparseBytes::SparseBytes(const std::string& bytes)
    : size_(static_cast<std::int64_t>(bytes.size())) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0)
            nonzero_[static_cast<std::int64_t>(i)] = static_cast<unsigned char>(bytes[i]);
    }
}

// Makes an image of `size` zero bytes with an empty map, so nothing is stored per byte.
SparseBytes SparseBytes::zeros(std::int64_t size) {
    SparseBytes bytes;
    bytes.size_ = size;
    return bytes;
}

unsigned char SparseBytes::at(std::int64_t offset) const {
    auto it = nonzero_.find(offset);
    return it == nonzero_.end() ? 0 : it->second;
}

// Writing zero erases the entry instead of storing it, which keeps the map to non-zero bytes only;
// nearest_match and the defaulted operator== both rely on that.
void SparseBytes::set(std::int64_t offset, unsigned char value) {
    if (value == 0) {
        nonzero_.erase(offset);
    } else {
        nonzero_[offset] = value;
    }
}

std::string SparseBytes::range(std::int64_t first, std::int64_t count) const {
    // The count is cut to the bytes left after `first` and never goes below zero: with size 10,
    // range(8, 5) gives 2 bytes and range(12, 5) gives none.
    count = std::max<std::int64_t>(0, std::min(count, size_ - first));
    std::string bytes(static_cast<std::size_t>(count), '\0');
    // The result starts as all zeros, and only the stored non-zero bytes inside the range are
    // written over it.
    for (auto it = nonzero_.lower_bound(first); it != nonzero_.end() && it->first < first + count;
         ++it)
        bytes[static_cast<std::size_t>(it->first - first)] = static_cast<char>(it->second);
    return bytes;
}

EditorModel::EditorModel(std::string name, SparseBytes bytes, bool in_place)
    : image_(std::move(bytes)), in_place_(in_place), file_name_(std::move(name)) {
    // The size is divided by 240, so a 480-byte image has sectors 0 to 2 and its counter shows 3,
    // even though the last of them holds no bytes.
    last_sector_ = image_size() / SECTOR;
}

// Up and down move by a whole sector and keep the cursor's place within it; right and left jump to
// the start of the last or first sector.
std::string EditorModel::arrow_command(Arrow arrow) {
    switch (arrow) {
        case Arrow::up:
            if (current_sector_ <= 0) return "Already at begining of data";
            --current_sector_;
            cursor_offset_ -= SECTOR;
            return "Moving backward one block";
        case Arrow::down:
            if (current_sector_ >= last_sector_) return "Already at end of data";
            ++current_sector_;
            cursor_offset_ += SECTOR;
            return "Moving forward one block";
        case Arrow::right:
            current_sector_ = last_sector_;
            cursor_offset_ = last_sector_ * SECTOR;
            return "At end of data";
        case Arrow::left:
            current_sector_ = 0;
            cursor_offset_ = 0;
            return "At begining of data";
    }
    return "";
}

std::string EditorModel::goto_sector(std::optional<std::int64_t> n) {
    // The typed number is 1-based: n from 1 to last_sector_ + 1 is accepted, and sector n - 1 is
    // shown from its first byte.
    if (!n || *n < 1 || *n - 1 > last_sector_) return "Sector out of range";
    current_sector_ = *n - 1;
    cursor_offset_ = current_sector_ * SECTOR;
    return "At requested sector";
}

std::string EditorModel::jump_to_byte(std::optional<std::int64_t> n) {
    // Offsets from 0 to the image size inclusive are accepted, so the cursor may rest one past the
    // last byte; the sector follows from the offset.
    if (!n || *n < 0 || *n > image_size()) return "Byte out of range";
    cursor_offset_ = *n;
    current_sector_ = cursor_offset_ / SECTOR;
    return "At sector of requested byte";
}

std::string EditorModel::undo() {
    // Only the latest edit pass can be undone: enter() clears the journal, and this method clears
    // it again.
    if (!modified_ || journal_.empty()) return "Nothing to undo";
    modified_ = modified_before_pass_;
    // The journal is replayed in reverse order of writing, so a byte written twice (both digits in
    // hex mode) ends at the value it had before its first write.
    for (auto it = journal_.rbegin(); it != journal_.rend(); ++it) {
        image_.set(it->first, it->second);
    }
    // The cursor goes back to the first byte written in the pass.
    cursor_offset_ = journal_.front().first;
    current_sector_ = cursor_offset_ / SECTOR;
    journal_.clear();
    return "Undo!";
}

std::optional<std::string> EditorModel::hex_pattern(const std::string& line) {
    // The leading '$' becomes a '0', so an odd number of typed digits gets a high zero nibble and
    // an even number drops it. For example, "$7a" gives "07a", one byte 0x7A, while "$abc" gives
    // "0abc", the bytes 0x0A and 0xBC. A bare "$" gives an empty pattern.
    std::string digits = "0" + line.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return hex_digit_value(c) >= 0; }))
        return std::nullopt;
    std::size_t bytes = (digits.size()) / 2;  // (typed digits + 1) / 2
    std::size_t start = digits.size() - 2 * bytes;
    std::string pattern;
    for (std::size_t j = 0; j < bytes; ++j) {
        int high = hex_digit_value(digits[start + 2 * j]);
        int low = hex_digit_value(digits[start + 2 * j + 1]);
        pattern += static_cast<char>(high * 16 + low);
    }
    return pattern;
}

std::string EditorModel::search(int direction, const std::string& line) {
    // A line starting with '$' is a hex pattern; any other line is searched for byte for byte.
    if (!line.empty() && line[0] == '$') {
        std::optional<std::string> bytes = hex_pattern(line);
        if (!bytes) {
            // An invalid hex line keeps the old pattern. It changes the direction of a search
            // already made but does not start one, so C has something to repeat only after a valid
            // search.
            if (search_direction_ != 0) search_direction_ = direction;
            return "Not a valid HEX number";
        }
        pattern_ = *bytes;
    } else {
        pattern_ = line;
    }
    search_direction_ = direction;
    return find(direction);
}

std::string EditorModel::continue_search() {
    // C repeats the last pattern in the last direction.
    if (search_direction_ == 0) return "No search to continue";
    return find(search_direction_);
}

bool EditorModel::matches_at(std::int64_t p) const {
    auto length = static_cast<std::int64_t>(pattern_.size());
    // An empty pattern matches at every place from 0 to the image size.
    return p >= 0 && p + length <= image_size() && image_.range(p, length) == pattern_;
}

// The match nearest the cursor in `direction`, never at it. A pattern with a byte that is
// not zero can only match where that byte lies on one of the image's non-zero bytes, so
// only those places are tried; a pattern of zeros is looked for byte by byte, and finds a
// place soon in any image that is mostly zeros.
std::optional<std::int64_t> EditorModel::nearest_match(int direction) const {
    // This is the index of the pattern's first non-zero byte; it is npos when every byte is zero
    // or the pattern is empty.
    std::size_t k = pattern_.find_first_not_of('\0');
    if (k == std::string::npos) {
        for (std::int64_t p = cursor_offset_ + direction; p >= 0 && p <= image_size();
             p += direction)
            if (matches_at(p)) return p;
        return std::nullopt;
    }
    const auto& places = image_.nonzero();
    auto shift = static_cast<std::int64_t>(k);
    if (direction > 0) {
        // A match starting after the cursor puts its byte k at cursor + 1 + k or later. With k = 1
        // and the cursor at 10, non-zero bytes from offset 12 on are tried, as starts from 11.
        for (auto it = places.lower_bound(cursor_offset_ + 1 + shift); it != places.end(); ++it)
            if (matches_at(it->first - shift)) return it->first - shift;
        return std::nullopt;
    }
    // upper_bound gives the first non-zero byte past cursor - 1 + k, so stepping back from it
    // tries starts below the cursor, nearest first.
    for (auto it = places.upper_bound(cursor_offset_ - 1 + shift); it != places.begin();) {
        --it;
        if (matches_at(it->first - shift)) return it->first - shift;
    }
    return std::nullopt;
}

std::string EditorModel::find(int direction) {
    std::int64_t start = cursor_offset_ + direction;
    // A forward search from the end of the image, or a backward one from offset 0, fails before
    // looking.
    if (start < 0 || start > image_size()) return "String not found";
    std::optional<std::int64_t> p = nearest_match(direction);
    if (!p) return "String not found";
    cursor_offset_ = *p;
    current_sector_ = cursor_offset_ / SECTOR;
    return "String found";
}

std::string EditorModel::save(const std::string& typed_name) {
    // A typed name replaces the current name for this save and for later ones.
    if (!typed_name.empty()) file_name_ = typed_name;
    // saved_ keeps one entry per file name, holding the bytes of its latest save.
    auto it = std::find_if(saved_.begin(), saved_.end(),
                           [&](const auto& entry) { return entry.first == file_name_; });
    if (it == saved_.end()) {
        saved_.emplace_back(file_name_, image_);
    } else {
        it->second = image_;
    }
    modified_ = false;
    return "File saved";
}

std::string EditorModel::load(const std::string& name, const SparseBytes& bytes) {
    image_ = bytes;
    last_sector_ = image_size() / SECTOR;
    current_sector_ = 0;
    cursor_offset_ = 0;
    file_name_ = name;
    modified_ = false;
    // Files of 2^31 bytes and more are opened in place, and the message says which way the file
    // was opened.
    in_place_ = image_size() >= (std::int64_t{1} << 31);
    return (in_place_ ? "File opened in place, filesize= " : "Image loaded, filesize= ") +
           std::to_string(image_size()) + " bytes";
}

std::string EditorModel::enter(Mode mode) {
    mode_ = mode;
    // A new pass starts here: its journal starts empty, and modified_before_pass_ remembers
    // whether edits were unsaved, for undo() to restore.
    journal_.clear();
    modified_before_pass_ = modified_;
    // This is the cursor's place within its sector. With 45 it is row 2 and byte 5 of the row,
    // which is hex column 11 (the byte's high digit) or text column 5.
    auto within = static_cast<int>(cursor_offset_ - current_sector_ * SECTOR);
    row_ = within / static_cast<int>(ROW);
    column_ = mode == Mode::hex ? 2 * (within % 20) + 1 : within % 20;
    return redraw_in_mode();
}

std::string EditorModel::redraw_in_mode() const {
    return mode_ == Mode::hex ? "HEX editing mode.  ESC twice returns to command mode"
                              : "ASC editing mode.  ESC twice returns to command mode";
}

void EditorModel::normalise() {
    // A column left of the row goes to the previous row's last column, or stays at the first
    // column on row 0. A column right of the row goes to the next row's first column, except on
    // row 11.
    const int first = mode_ == Mode::hex ? 1 : 0;
    const int last = mode_ == Mode::hex ? 40 : 19;
    if (column_ < first) {
        if (row_ > 0) {
            --row_;
            column_ = last;
        } else {
            column_ = first;
        }
    } else if (column_ > last && row_ < 11) {
        ++row_;
        column_ = first;
    }
}

void EditorModel::edit_arrow(Arrow arrow) {
    const bool hex = mode_ == Mode::hex;
    const int last = hex ? 40 : 19;
    switch (arrow) {
        // Up moves one row back. At row 0 it turns to the previous page and lands on its row 11,
        // but only from offset 201 on.
        case Arrow::up:
            if (row_ > 0) {
                --row_;
                cursor_offset_ -= ROW;
            } else if (cursor_offset_ >= 201) {
                cursor_offset_ -= ROW;
                page_turn();
                row_ = 11;
            }
            break;
        case Arrow::down:
            // Down is refused when the byte one row below is at or past the end of the image; from
            // row 11 it lands on row 0 of the next page.
            if (cursor_offset_ + ROW >= image_size()) break;
            cursor_offset_ += ROW;
            if (row_ <= 10) {
                ++row_;
            } else {
                page_turn();
                row_ = 0;
            }
            break;
        case Arrow::right: {
            if (cursor_offset_ >= image_size()) break;
            // In hex mode only a step from a low digit (even column) reaches the next byte; a step
            // from a high digit stays in the same byte.
            const bool next_byte = !hex || column_ % 2 == 0;
            const bool leaves = row_ == 11 && column_ == last;
            // The cursor would have no place on the page shown: refused.
            if (leaves && cursor_offset_ + 1 >= image_size()) break;
            if (next_byte) ++cursor_offset_;
            ++column_;
            if (leaves) {
                page_turn();
                row_ = 0;
                column_ = hex ? 1 : 0;
            }
            break;
        }
        case Arrow::left:
            // In hex mode, stepping onto an even column lands on the low digit of the previous
            // byte, so the offset goes back one: moving from column 3 to column 2 leaves byte 1
            // for byte 0.
            if (hex) {
                --column_;
                if (cursor_offset_ > 0 && column_ % 2 == 0) --cursor_offset_;
                if (row_ == 0 && column_ == 0 && cursor_offset_ >= 201) {
                    page_turn();
                    row_ = 11;
                    column_ = 40;
                }
            } else if (cursor_offset_ == 0) {
                --column_;
            } else {
                --cursor_offset_;
                if (row_ == 0 && column_ == 0 && cursor_offset_ >= 201) {
                    page_turn();
                    row_ = 11;
                    column_ = 19;
                } else {
                    --column_;
                }
            }
            break;
    }
    normalise();
}

bool EditorModel::may_write() {
    // modified_ is set even when the cursor is at the end and nothing is written. Otherwise the
    // old byte is journalled before any write, so undo() can restore it.
    modified_ = true;
    if (cursor_offset_ >= image_size()) return false;
    journal_.emplace_back(cursor_offset_, image_.at(cursor_offset_));
    return true;
}

void EditorModel::edit_key(unsigned char key) {
    if (key == 12) return;  // Ctrl-L: a repaint
    if (mode_ == Mode::hex) {
        const int value = hex_digit_value(static_cast<char>(key));
        // A key that is not a hex digit, or a write that is refused, changes nothing but still
        // passes through normalise().
        if (value < 0 || !may_write()) return normalise();
        const unsigned char b = image_.at(cursor_offset_);
        // An odd column is the high digit: byte 0x34 with '7' typed there becomes 0x74, and 'a' on
        // the low digit then makes it 0x7A.
        const bool high = column_ % 2 == 1;
        image_.set(cursor_offset_, static_cast<unsigned char>(high ? (b & 0x0F) | (value << 4)
                                                                   : (b & 0xF0) | value));
        // Column 40 on row 11 is the low digit of the page's last byte, so the next byte starts a
        // new page at row 0, column 1.
        if (row_ == 11 && column_ == 40) {
            ++cursor_offset_;
            page_turn();
            row_ = 0;
            column_ = 1;
        } else {
            if (!high) ++cursor_offset_;
            ++column_;
        }
    } else {
        // Bytes from 128 up and ESC are not written in text mode.
        if (key >= 128 || key == 27 || !may_write()) return normalise();
        image_.set(cursor_offset_, key);
        ++cursor_offset_;
        if (row_ == 11 && column_ == 19) {
            page_turn();
            row_ = 0;
            column_ = 0;
        } else {
            ++column_;
        }
    }
    normalise();
}

std::string EditorModel::sector_counter() const {
    // Both numbers are 1-based: the cursor at offset 0 of a 480-byte image shows "Sector: 1/3".
    return "Sector: " + std::to_string(current_sector_ + 1) + "/" +
           std::to_string(last_sector_ + 1);
}

std::string EditorModel::offset_counter() const {
    return "Offset: " + std::to_string(cursor_offset_) + "/" + std::to_string(image_size());
}

std::pair<int, int> EditorModel::edit_cursor() const {
    // Rows start at screen row 3. Hex digits start at screen column 4, with a blank after each
    // group of eight digits, so column 9 (the first digit of byte 4) is at screen column 13. Text
    // bytes start at screen column 55.
    if (mode_ == Mode::hex) return {row_ + 3, column_ + 3 + (column_ - 1) / 8};
    return {row_ + 3, 55 + column_};
}

}  // namespace fenk_test
