// Load and save. A load is all or nothing: the new image is allocated and read in full
// before the old one is released. A save writes over the existing bytes and only then
// sets the file's length, so a failed save never leaves the file shorter than it was;
// "File saved" is shown only after every byte is synced to disk. A save back to the file
// the image was read from or last written to, while that file's status shows it unchanged,
// writes only the regions edits have touched. Files of 2^31 bytes and more, block devices,
// and files whose whole image cannot be had are opened in place instead (image/in_place.h);
// their saves are in image/in_place_save.h. A save over a file that another program changed
// since the editor last loaded or saved it asks first.
#include "image/file_io.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "control/input.h"
#include "image/file_descriptor.h"
#include "image/image.h"
#include "image/in_place_save.h"
#include "image/state.h"
#include "screen/frame.h"
#include "screen/primitives.h"
#include "screen/progress.h"
#include "screen/sector_view.h"
#include "screen/terminal.h"

namespace fenk {
namespace {

constexpr std::size_t IO_BLOCK = std::size_t{1} << 26;  // at most 64 MiB a call

// Reads exactly bytes.size() bytes; errno is 0 when the file ended early.
bool read_all(int fd, std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t want = std::min(IO_BLOCK, bytes.size() - done);
        ssize_t got = ::read(fd, bytes.data() + done, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) {
            errno = 0;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Writes `bytes` at byte `offset` of the file; a short write is not done.
bool write_all(int fd, std::span<const std::uint8_t> bytes, std::int32_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t want = std::min(IO_BLOCK, bytes.size() - done);
        ssize_t put = ::pwrite(fd, bytes.data() + done, want, offset + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Writes the whole image over the start of an open file, cuts the file to the image's
// length and syncs it. errno tells why on failure.
bool write_whole(int fd) {
    auto bytes = std::span<const std::uint8_t>(editor.image.bytes());
    return write_all(fd, bytes, 0) && ::ftruncate(fd, editor.image_size) == 0 && ::fsync(fd) == 0;
}

// Writes the dirty runs of the image at their places in a file that holds the rest of it
// already, then syncs it; with nothing dirty only the sync is left.
bool write_dirty_runs(int fd) {
    auto bytes = std::span<const std::uint8_t>(editor.image.bytes());
    DirtyRun run;
    auto size = static_cast<std::int32_t>(editor.image_size);  // a whole image: < 2^31
    for (std::int32_t from = 0; next_dirty_run(editor.dirty_map, size, from, run); from = run.end) {
        auto first = static_cast<std::size_t>(run.first);
        auto part = bytes.subspan(first, static_cast<std::size_t>(run.end) - first);
        if (!write_all(fd, part, run.first)) return false;
    }
    return ::fsync(fd) == 0;
}

FileIdentity identity_of(const struct stat& status) {
    return {true,
            static_cast<std::uint64_t>(status.st_dev),
            static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec),
            static_cast<std::int64_t>(status.st_mtim.tv_nsec),
            static_cast<std::int64_t>(status.st_ctim.tv_sec),
            static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

// The file is the one named by file_name, known to hold the image outside the dirty
// regions and unchanged since: same file, size and times. Only then may a save write the
// dirty regions alone (unless they are scattered so widely that one sweep is cheaper).
bool holds_image_but_dirty_runs(const char* path, const struct stat& status) {
    return editor.file_identity.known && std::strcmp(path, editor.file_name.data()) == 0 &&
           identity_of(status) == editor.file_identity;
}

// What file_name's file looks like after a save to `path` that failed. The editor writes
// nothing but image bytes at their own offsets, and the dirty map keeps every region it
// may have left half written, so a file that held the image outside the dirty regions
// still does: its status after the failed write is noted, and the next save again writes
// the dirty regions alone. A file not known to hold the image stays unknown; a failure
// under another name leaves file_name's record alone.
FileIdentity identity_after_failed_save(const char* path, bool held_image, int fd) {
    if (std::strcmp(path, editor.file_name.data()) != 0) return editor.file_identity;
    struct stat after;
    if (!held_image || ::fstat(fd, &after) != 0 || after.st_size != editor.image_size) {
        return FileIdentity{};
    }
    return identity_of(after);
}

// Writes the image to an open file (only its dirty runs when `in_place`) and syncs it, notes
// what the file looks like now in `identity`, and closes it. errno tells why on failure.
bool write_and_close(FileDescriptor& file, bool in_place, FileIdentity& identity) {
    if (!(in_place ? write_dirty_runs(file.get()) : write_whole(file.get()))) return false;
    struct stat status;
    identity = ::fstat(file.get(), &status) == 0 ? identity_of(status) : FileIdentity{};
    return file.close();
}

FileAccess access_of(const struct stat& status) {
    return {true, static_cast<std::uint32_t>(status.st_mode),
            static_cast<std::uint32_t>(status.st_gid)};
}

void copy_name(std::array<char, NAME_BYTES>& to, const char* name) {
    std::size_t length = std::min(std::strlen(name), NAME_BYTES - 1);
    std::memcpy(to.data(), name, length);
    to[length] = '\0';
}

// The bell and a reason formatted straight into the output buffer: nothing allocates.
[[gnu::format(printf, 1, 0)]] void show_refusal(const char* format, va_list args) {
    screen::clear_message();
    screen::ring_bell();
    screen::vprint_in_field(screen::MESSAGE_WIDTH, format, args);
}

// A load that failed: bell, the reason, and the name of the image still loaded back in
// the filespec field over what was typed.
[[gnu::format(printf, 1, 2)]] void refuse_load(const char* format, ...) {
    va_list args;
    va_start(args, format);
    show_refusal(format, args);
    va_end(args);
    screen::show_file_name(editor.file_name.data());
}

[[gnu::format(printf, 1, 2)]] void refuse_save(const char* format, ...) {
    va_list args;
    va_start(args, format);
    show_refusal(format, args);
    va_end(args);
    screen::home_message();
}

constexpr char NAME_TOO_LONG[] = "File name too long (127 characters at most)";
constexpr char NAME_WITH_ZERO[] = "File name holds a zero byte";

// A regular file whose status says 0 bytes may still deliver data (the files of /proc and
// /sys do): it is read to its end, up to this many bytes.
constexpr std::size_t UNSIZED_LIMIT = std::size_t{16} << 20;

bool reset_dirty(DirtyMap& map, std::int32_t size) {
    try {
        reset_dirty_map(map, size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// What the file of the image looks like for the question of a change behind the editor's
// back: which file it is, its size and its modification time.
FileIdentity seen_status_of(const struct stat& status) {
    FileIdentity seen = identity_of(status);
    seen.changed_seconds = seen.changed_nanoseconds = 0;
    return seen;
}

// The end of every successful load: the name, the unsaved state and the first sector.
void finish_load(const char* path) {
    editor.current_sector = 0;
    editor.cursor_offset = 0;
    screen::show_file_name(path);
    copy_name(editor.file_name, path);
    editor.file_modified = false;
    editor.file_loaded = true;
    screen::draw_sector();
}

// Makes `bytes`, read from `file`, the whole image.
void install_loaded(FileDescriptor& file, const struct stat& status, ImageBuffer bytes,
                    DirtyMap dirty, std::int32_t size) {
    // A file that changed while it was read may hold other bytes than the image.
    struct stat after;
    bool steady = ::fstat(file.get(), &after) == 0 && identity_of(after) == identity_of(status);
    editor.file_identity = steady ? identity_of(after) : FileIdentity{};
    editor.seen_status = seen_status_of(steady ? after : status);
    editor.file_access = access_of(status);
    editor.dirty_map = std::move(dirty);
    image::install_whole(std::move(bytes), size);
}

// Makes the open file or device the image, opened in place with `size` bytes.
void open_in_place_as(FileDescriptor& file, Offset size, bool device, const struct stat& status,
                      const char* path) {
    InPlaceFile place;
    place.adopt(file.release(), device);
    editor.file_identity = FileIdentity{};
    editor.seen_status = seen_status_of(status);
    editor.file_access = access_of(status);
    image::install_in_place(std::move(place), size);
    screen::clear_message();
    screen::print("File opened in place, filesize= %lld bytes", static_cast<long long>(size));
    finish_load(path);
}

void open_in_place(FileDescriptor& file, const struct stat& status, const char* path) {
    open_in_place_as(file, status.st_size, false, status, path);
}

void open_device(FileDescriptor& file, const char* path, const char* shown) {
    std::uint64_t bytes = 0;
    if (::ioctl(file.get(), BLKGETSIZE64, &bytes) != 0) {
        return refuse_load("Cannot read device %s: %s", shown, std::strerror(errno));
    }
    if (bytes > static_cast<std::uint64_t>(MAX_IMAGE_SIZE)) {
        return refuse_load("Device %s is too large (%lld bytes at most)", shown,
                           static_cast<long long>(MAX_IMAGE_SIZE));
    }
    struct stat status;
    if (::fstat(file.get(), &status) != 0) {
        return refuse_load("Cannot read device %s: %s", shown, std::strerror(errno));
    }
    open_in_place_as(file, static_cast<Offset>(bytes), true, status, path);
}

// A regular file whose status says 0 bytes: read to its end, up to UNSIZED_LIMIT bytes.
void load_unsized(FileDescriptor& file, const struct stat& status, const char* path,
                  const char* shown) {
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 1 << 16> chunk;
    for (;;) {
        ssize_t n = ::read(file.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;  // nothing more to be had at once
        if (n < 0) return refuse_load("Cannot read file %s: %s", shown, std::strerror(errno));
        if (n == 0) break;
        try {
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
        } catch (const std::bad_alloc&) {
            return refuse_load("Not enough memory to load %s", shown);
        }
        if (bytes.size() > UNSIZED_LIMIT) {
            return refuse_load("File %s reports no size and holds more than %zu bytes", shown,
                               UNSIZED_LIMIT);
        }
    }
    std::size_t got = bytes.size();
    auto size = static_cast<std::int32_t>(got);
    ImageBuffer fresh;
    DirtyMap dirty;
    if (!fresh.allocate(size) || !reset_dirty(dirty, size)) {
        return refuse_load("Not enough memory to load %s", shown);
    }
    std::copy_n(bytes.begin(), got, fresh.bytes().begin());
    install_loaded(file, status, std::move(fresh), std::move(dirty), size);
    // Such a file's status does not describe its bytes: a save writes it whole.
    if (got > 0) editor.file_identity = FileIdentity{};
    screen::clear_message();
    screen::print("Image loaded, filesize= %d bytes           ", size);
    finish_load(path);
}

constexpr char CHANGED_QUESTION[] = "File changed on disk, Ok to save?";

// True when `path` leads to the image's file (by name or as the same file) and that file
// changed since the editor last loaded or saved it: another program wrote it, or it was
// replaced. A file that is gone has nothing to lose.
bool changed_behind(const char* path) {
    const FileIdentity& seen = editor.seen_status;
    struct stat status;
    if (!seen.known || ::stat(path, &status) != 0) return false;
    FileIdentity now = seen_status_of(status);
    bool same_name = std::strcmp(path, editor.file_name.data()) == 0;
    if (!same_name && (now.device != seen.device || now.inode != seen.inode)) return false;
    return now != seen;
}

// After a save to `path`, whether it succeeded or not: what the save left is the editor's
// own doing, no change behind its back.
void note_own_write(const char* path) {
    if (std::strcmp(path, editor.file_name.data()) != 0) return;
    struct stat status;
    editor.seen_status = ::stat(path, &status) == 0 ? seen_status_of(status) : FileIdentity{};
}

// True when `path` leads to the file or device the image is read from.
bool is_image_file(const char* path) {
    struct stat target;
    struct stat mine;
    if (::stat(path, &target) != 0 || ::fstat(editor.in_place.fd(), &mine) != 0) return false;
    if (S_ISBLK(target.st_mode) && S_ISBLK(mine.st_mode)) return target.st_rdev == mine.st_rdev;
    return target.st_dev == mine.st_dev && target.st_ino == mine.st_ino;
}

void saved(const char* path, const char* message) {
    screen::show_message("%s", message);
    if (path != editor.file_name.data()) copy_name(editor.file_name, path);
    editor.file_modified = false;
    note_own_write(path);
}

// Back to the image's own file or device: only the edited bytes. When the file no longer
// holds what the user saw there, the question comes first (unless it was asked already).
void save_back_in_place(const char* path, const char* shown, bool asked) {
    screen::show_progress("SAVING");
    bool first_sector = false;
    SaveBack outcome = save_back(editor.in_place, path, !asked, first_sector);
    if (outcome == SaveBack::changed) {
        if (!ask_to_go_on(CHANGED_QUESTION)) return;
        screen::show_progress("SAVING");
        outcome = save_back(editor.in_place, path, false, first_sector);
    }
    int reason = errno;
    switch (outcome) {
        case SaveBack::saved:
            image::saved_in_place();
            return saved(path, first_sector && editor.in_place.device()
                                   ? "File saved; run partprobe to re-read the partition table"
                                   : "File saved");
        case SaveBack::in_use:
            return refuse_save("Cannot write %s: the device is mounted or in use", shown);
        case SaveBack::read_only:
            return refuse_save("Cannot write %s: the device is read-only", shown);
        case SaveBack::not_same_file:
            return refuse_save("Cannot save file %s: it is no longer the file opened", shown);
        case SaveBack::changed:
        case SaveBack::failed: break;
    }
    note_own_write(path);
    refuse_save("Cannot save file %s: %s", shown, std::strerror(reason));
}

// An image opened in place, saved back to its file or as a whole new file under `path`,
// which then becomes the image's file.
void save_in_place(const char* path, const char* shown, bool asked) {
    if (is_image_file(path)) return save_back_in_place(path, shown, asked);
    struct stat target;
    if (::stat(path, &target) == 0 && !S_ISREG(target.st_mode)) {
        return refuse_save("Cannot open file %s for writing: not a regular file", shown);
    }
    screen::Progress progress = screen::start_progress("SAVING");
    const KeepGoing keep_going = [&progress](Offset done, Offset total) {
        return screen::keep_going(progress, done, total);
    };
    int fd = -1;
    if (!save_copy(editor.in_place, editor.image_size, path, keep_going, fd)) {
        // Asked for, so no bell; the target is as it was and the edits stay unsaved.
        if (errno == ECANCELED) return screen::show_message("Save stopped");
        return refuse_save("Cannot save file %s: %s", shown, std::strerror(errno));
    }
    struct stat copied;
    if (::fstat(fd, &copied) == 0) editor.file_access = access_of(copied);
    InPlaceFile copy;
    copy.adopt(fd, false);
    image::install_in_place(std::move(copy), editor.image_size);
    copy_name(editor.file_name, path);
    saved(path, "File saved");
}

}  // namespace

void load_file(const char* path) {
    if (std::strlen(path) >= NAME_BYTES) return refuse_load(NAME_TOO_LONG);
    // Shown without its control bytes; the file itself is opened by its real name.
    const char* shown = screen::printable_name(path);
    // Looked at before it is opened: opening a character device or a FIFO may act on it.
    struct stat status;
    if (::stat(path, &status) != 0) {
        return refuse_load("Cannot open file %s: %s", shown, std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
        return refuse_load("Cannot open file %s: not a regular file", shown);
    }
    // Non-blocking, so that a name swapped for a FIFO meanwhile cannot hang the editor.
    FileDescriptor file(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return refuse_load("Cannot open file %s: %s", shown, std::strerror(errno));
    if (::fstat(file.get(), &status) != 0) {
        return refuse_load("Cannot read file %s: %s", shown, std::strerror(errno));
    }
    if (S_ISBLK(status.st_mode)) return open_device(file, path, shown);
    if (!S_ISREG(status.st_mode)) {
        return refuse_load("Cannot open file %s: not a regular file", shown);
    }
    if (status.st_size > MAX_IMAGE_SIZE) {
        return refuse_load("File %s is too large (%lld bytes at most)", shown,
                           static_cast<long long>(MAX_IMAGE_SIZE));
    }
    if (status.st_size > MAX_WHOLE_SIZE) return open_in_place(file, status, path);
    if (status.st_size == 0) return load_unsized(file, status, path, shown);
    screen::show_progress("LOADING");
    auto size = static_cast<std::int32_t>(status.st_size);
    ImageBuffer fresh;
    DirtyMap dirty;
    // Without the memory for a whole image the file is opened in place instead.
    if (!fresh.allocate(size) || !reset_dirty(dirty, size))
        return open_in_place(file, status, path);
    if (!read_all(file.get(), fresh.bytes())) {
        const char* reason = errno ? std::strerror(errno) : "the file ended early";
        return refuse_load("Cannot read file %s: %s", shown, reason);
    }
    install_loaded(file, status, std::move(fresh), std::move(dirty), size);
    screen::clear_message();
    screen::print("Image loaded, filesize= %d bytes           ", size);
    finish_load(path);
}

void save_file(const char* path) {
    if (std::strlen(path) >= NAME_BYTES) return refuse_save(NAME_TOO_LONG);
    // Shown without its control bytes; the file itself is opened by its real name.
    const char* shown = screen::printable_name(path);
    bool asked = changed_behind(path);
    if (asked && !ask_to_go_on(CHANGED_QUESTION)) return;
    if (image::held_in_place()) return save_in_place(path, shown, asked);
    FileDescriptor file(::open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!file.valid()) {
        return refuse_save("Cannot open file %s for writing: %s", shown, std::strerror(errno));
    }
    struct stat status;
    if (::fstat(file.get(), &status) != 0) {
        return refuse_save("Cannot open file %s for writing: %s", shown, std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return refuse_save("Cannot open file %s for writing: not a regular file", shown);
    }
    screen::show_progress("SAVING");
    bool held_image = holds_image_but_dirty_runs(path, status);
    FileIdentity written;
    if (!write_and_close(file, held_image && !whole_write_is_cheaper(editor.dirty_map), written)) {
        int reason = errno;
        editor.file_identity = identity_after_failed_save(path, held_image, file.get());
        // The file may hold part of the latest pass now: an undo of it cannot make the
        // image equal to the file again.
        editor.undo_journal.modified_before = true;
        note_own_write(path);
        return refuse_save("Cannot save file %s: %s", shown, std::strerror(reason));
    }
    editor.file_identity = written;
    editor.file_access = access_of(status);
    clear_dirty_map(editor.dirty_map);
    screen::show_message("File saved");
    if (path != editor.file_name.data()) copy_name(editor.file_name, path);
    editor.file_modified = false;
    note_own_write(path);
}

// The name is the whole answer line, blanks inside it included. The question about
// unsaved edits comes after the name, so that a name typed without looking at the
// screen can never answer it, nor run as commands.
void load_prompt() {
    std::int32_t length = 0;
    auto buffer = std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(editor.load_input.data()),
                                          NAME_BYTES - 1);
    LineRead read = prompt_answer(Prompt{"Enter complete path to file", 0}, buffer, length);
    if (read == LineRead::too_long) return refuse_load(NAME_TOO_LONG);
    editor.load_input[static_cast<std::size_t>(length)] = '\0';
    if (std::memchr(editor.load_input.data(), 0, static_cast<std::size_t>(length))) {
        return refuse_load(NAME_WITH_ZERO);
    }
    if (editor.file_modified && !ask_to_go_on("File modified, Ok to load?")) {
        return screen::show_file_name(editor.file_name.data());
    }
    load_file(editor.load_input.data());
}

// Before any load there is no image to save: writing an empty one would cut the named
// file to nothing.
void save_prompt() {
    if (!editor.file_loaded) return screen::show_message("Must load a file first");
    static std::array<char, NAME_BYTES + 32> prompt;  // shown again after a repaint
    std::snprintf(prompt.data(), prompt.size(), "Enter save-file, return for %s",
                  screen::printable_name(editor.file_name.data()));
    std::int32_t length = 0;
    auto buffer = std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(editor.save_input.data()),
                                          NAME_BYTES - 1);
    LineRead read = prompt_line(Prompt{prompt.data(), 0, false}, buffer, length);
    if (read == LineRead::too_long) return refuse_save(NAME_TOO_LONG);
    if (length == 0) return save_file(editor.file_name.data());
    editor.save_input[static_cast<std::size_t>(length)] = '\0';
    if (std::memchr(editor.save_input.data(), 0, static_cast<std::size_t>(length))) {
        return refuse_save(NAME_WITH_ZERO);
    }
    save_file(editor.save_input.data());
}

// The emergency copy's contents: the whole image, or for an image opened in place a hex
// dump of its edits, which `xxd -r` applies to the file.
bool write_image_contents(int fd) {
    if (!image::held_in_place()) return write_whole(fd);
    return write_edits_as_hex_dump(editor.in_place, fd) && ::fsync(fd) == 0;
}

}  // namespace fenk
