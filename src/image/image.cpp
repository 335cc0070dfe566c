// The two kinds of image behind one interface. The dirty map belongs to the whole kind:
// an overwrite marks it there; an image opened in place keeps its edits itself.
#include "image/image.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "image/state.h"

namespace fenk::image {
namespace {

// The status of an in-place file when last looked at: a difference means it changed.
struct Status {
    // The defaulted == compares all four fields, so a change in size, modification time to the
    // nanosecond, or inode number counts as a change of the file.
    Offset size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::uint64_t inode = 0;
    bool operator==(const Status&) const = default;
};
// The last status seen of the in-place file, shared by install_in_place, saved_in_place and
// check_file; reset to all zeros when fstat fails.
Status in_place_status;

// Leaves `status` untouched when fstat fails, which is why each caller resets or ignores it
// itself.
bool status_of(Status& status) {
    struct stat st;
    if (::fstat(editor.in_place.fd(), &st) != 0) return false;
    status = {static_cast<Offset>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
              static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

void set_size(Offset size) {
    editor.image_size = size;
    // A size that is an exact multiple of the sector gives a last sector holding only the place
    // after the last byte: with sectors of S bytes, a size of 2S gives last sector 2.
    editor.last_sector = size / SECTOR_BYTES;
}

}  // namespace

bool held_in_place() { return editor.image_kind == ImageKind::in_place; }

Offset image_size() { return editor.image_size; }

std::span<const std::uint8_t> whole_bytes() {
    // An image opened in place has no bytes in memory, so scanners must go through read_bulk
    // instead.
    if (held_in_place()) return {};
    return editor.image.bytes();
}

void install_whole(ImageBuffer bytes, Offset size) {
    // Move-assigning an empty InPlaceFile closes any descriptor still held and drops its cache and
    // edits.
    editor.in_place = InPlaceFile();
    editor.image = std::move(bytes);
    editor.image_kind = ImageKind::whole;
    set_size(size);
}

void install_in_place(InPlaceFile file, Offset size) {
    editor.image = ImageBuffer();
    // The dirty map is cleared because an image opened in place records its edits in the
    // InPlaceFile, not there.
    editor.dirty_map = DirtyMap();
    editor.in_place = std::move(file);
    editor.image_kind = ImageKind::in_place;
    set_size(size);
    // Takes the baseline status that check_file compares against.
    if (!status_of(in_place_status)) in_place_status = {};
}

void release() {
    editor.image = ImageBuffer();
    editor.in_place = InPlaceFile();
    editor.image_kind = ImageKind::whole;
}

ReadFault read_window(Offset first, std::span<std::uint8_t> bytes, std::span<Cell> cells) {
    if (held_in_place()) return editor.in_place.read(first, editor.image_size, bytes, cells);
    auto image = editor.image.bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        Offset at = first + static_cast<Offset>(i);
        // Negative offsets and offsets at or past the size come back as zero bytes marked
        // past_end, so a window may hang over either end.
        bool inside = at >= 0 && at < editor.image_size;
        bytes[i] = inside ? image[static_cast<std::size_t>(at)] : 0;
        cells[i] = inside ? Cell::data : Cell::past_end;
    }
    return {};
}

bool read_byte(Offset at, std::uint8_t& value) {
    std::uint8_t byte = 0;
    Cell cell = Cell::past_end;
    // The fault returned is ignored; the cell alone tells whether the byte was data.
    read_window(at, {&byte, 1}, {&cell, 1});
    value = byte;
    return cell == Cell::data;
}

bool overwrite(Offset at, std::uint8_t value) {
    if (!held_in_place()) {
        // Indexes without a check, so `at` must lie inside the image; the dirty map takes the
        // offset as 32 bits.
        editor.image.bytes()[static_cast<std::size_t>(at)] = value;
        mark_dirty(editor.dirty_map, static_cast<std::int32_t>(at));
        return true;
    }
    std::uint8_t seen = 0;
    // Reading first refuses a byte past the end or unreadable, and supplies the value the edit
    // records as seen.
    if (!read_byte(at, seen)) return false;
    return editor.in_place.overwrite(at, value, seen);
}

std::int64_t read_bulk(Offset first, std::span<std::uint8_t> buffer) {
    if (held_in_place()) return editor.in_place.read_bulk(first, editor.image_size, buffer);
    if (first < 0 || first >= editor.image_size) return 0;
    // For example, a size of 100, first 90 and a buffer of 4096 copy 10 bytes.
    auto count = static_cast<std::size_t>(
        std::min<Offset>(editor.image_size - first, static_cast<Offset>(buffer.size())));
    auto image = editor.image.bytes().subspan(static_cast<std::size_t>(first), count);
    std::copy(image.begin(), image.end(), buffer.begin());
    return static_cast<std::int64_t>(count);
}

void advise_forward(Offset first) {
    // A length of 0 given to posix_fadvise covers everything from `first` to the end of the file.
    if (!held_in_place()) return;
    ::posix_fadvise(editor.in_place.fd(), first, 0, POSIX_FADV_SEQUENTIAL);
}

void advise_willneed(Offset first, Offset length) {
    if (!held_in_place()) return;
    ::posix_fadvise(editor.in_place.fd(), first, length, POSIX_FADV_WILLNEED);
}

void saved_in_place() {
    editor.in_place.forget_edits();
    // The cache may still hold bytes read before the save.
    editor.in_place.drop_cache();
    // Taking the status anew keeps check_file from reporting the save's own write as a change.
    if (!status_of(in_place_status)) in_place_status = {};
}

FileChange check_file() {
    if (!held_in_place()) return FileChange::none;
    Status now;
    // A failed fstat is reported as no change, and the old baseline is kept.
    if (!status_of(now) || now == in_place_status) return FileChange::none;
    // Storing the new status first makes each change reported once, not on every later check.
    in_place_status = now;
    editor.in_place.drop_cache();
    // A device keeps its size; st_size says nothing of it.
    if (editor.in_place.device() || now.size == editor.image_size) return FileChange::rewritten;
    // The new size is capped at MAX_IMAGE_SIZE.
    set_size(std::min(now.size, MAX_IMAGE_SIZE));
    // When the file shrank below the sector in view, the view moves to the new last sector with
    // the cursor at its start.
    if (editor.current_sector > editor.last_sector) {
        editor.current_sector = editor.last_sector;
        editor.cursor_offset = editor.last_sector * SECTOR_BYTES;
    }
    // Inside the sector still shown, the cursor may have been past the new end: it rests
    // on the place after the last byte, as J can put it, not beyond.
    editor.cursor_offset = std::min(editor.cursor_offset, editor.image_size);
    return FileChange::resized;
}

}  // namespace fenk::image
