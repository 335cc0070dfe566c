// The in-place image. Reads are positioned reads, never a mapping of the file, so a file
// cut short or a failing disk underneath gives a short read or an error, not a signal.
// A block that fails to read whole is read again 512 bytes at a time, so that only the
// pieces that really fail are shown as unreadable.
#include "image/in_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <utility>

namespace fenk {

namespace {

constexpr std::size_t CACHE_BLOCKS = 16;  // of 64 KiB: 1 MiB in all

// Reads up to bytes.size() bytes at `offset`, on through short reads until the file ends.
// The bytes read, or -1 with errno set when nothing more could be read after `done`.
std::int64_t pread_fully(int fd, std::span<std::uint8_t> bytes, Offset offset) {
    // `done` counts the bytes already placed, so each retry reads on from where the last one
    // stopped.
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done,
                              static_cast<off_t>(offset + static_cast<Offset>(done)));
        // A read interrupted by a signal is simply retried.
        if (got < 0 && errno == EINTR) continue;
        // An error after some progress returns the partial count with errno still set; fill and
        // read_bulk test errno to tell this from the end of the file.
        if (got < 0) return done == 0 ? -1 : static_cast<std::int64_t>(done);
        // A read of 0 bytes is the end of the file, so the count may be short with errno
        // untouched.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

}  // namespace

// Delegates to the move assignment, whose close() runs on this object's freshly built members
// first.
InPlaceFile::InPlaceFile(InPlaceFile&& other) noexcept { *this = std::move(other); }

InPlaceFile& InPlaceFile::operator=(InPlaceFile&& other) noexcept {
    if (this != &other) {
        close();
        // Leaving -1 behind keeps the moved-from object's destructor from closing the descriptor
        // now owned here.
        fd_ = std::exchange(other.fd_, -1);
        device_ = other.device_;
        cache_ = std::move(other.cache_);
        clock_ = other.clock_;
        edits_ = std::move(other.edits_);
    }
    return *this;
}

InPlaceFile::~InPlaceFile() { close(); }

// Clearing edits_ here discards any unsaved edits along with the cache.
void InPlaceFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    cache_.clear();
    edits_.clear();
}

void InPlaceFile::adopt(int fd, bool device) {
    close();
    fd_ = fd;
    device_ = device;
    // The blocks get no byte buffer yet; block_at allocates each one on its first use.
    cache_ = std::vector<CacheBlock>(CACHE_BLOCKS);
}

void InPlaceFile::drop_cache() {
    // A base of -1 matches no block-aligned offset, so every block is read again on its next use,
    // while its buffer is kept.
    for (CacheBlock& block : cache_) block.base = -1;
}

void InPlaceFile::fill(CacheBlock& block, Offset base) {
    block.base = base;
    block.bad.reset();
    block.error = 0;
    std::span<std::uint8_t> bytes(block.bytes);
    // Cleared first because pread_fully returns a partial count on error, and only errno then
    // tells a failed read from a file that ends inside the block.
    errno = 0;
    std::int64_t got = pread_fully(fd_, bytes, base);
    if (got >= 0 && errno == 0) {  // whole, or the file ends inside the block
        block.length = got;
        return;
    }
    // A failed read: piece by piece, so that a bad sector spoils only itself.
    block.length = 0;
    for (std::size_t piece = 0; piece < PIECES; ++piece) {
        Offset at = static_cast<Offset>(piece) * PIECE_BYTES;
        auto part = bytes.subspan(static_cast<std::size_t>(at), PIECE_BYTES);
        errno = 0;
        std::int64_t n = pread_fully(fd_, part, base + at);
        if (n < 0 || errno != 0) {
            std::fill(part.begin(), part.end(), 0);
            // Only the first failing piece's errno is kept for the whole block.
            if (block.bad.none()) block.error = errno;
            block.bad.set(piece);
            // The length runs past a bad piece, so later pieces that read well still count as
            // inside the block.
            block.length = at + PIECE_BYTES;
            continue;
        }
        if (n > 0) block.length = at + n;
        // A short piece means the file ends there, so no further pieces are tried.
        if (n < PIECE_BYTES) break;
    }
}

// Least recently used replacement: each lookup advances clock_, a hit stamps its block, and a miss
// refills the block with the smallest stamp.
const InPlaceFile::CacheBlock* InPlaceFile::block_at(Offset base) {
    ++clock_;
    CacheBlock* oldest = &cache_.front();
    for (CacheBlock& block : cache_) {
        if (block.base == base) {
            block.used = clock_;
            return &block;
        }
        if (block.used < oldest->used) oldest = &block;
    }
    try {
        if (oldest->bytes.empty()) oldest->bytes.resize(CACHE_BLOCK_BYTES);
    } catch (const std::bad_alloc&) {
        // Without a buffer the caller gets null, which read reports as unreadable bytes with
        // ENOMEM.
        return nullptr;
    }
    fill(*oldest, base);
    oldest->used = clock_;
    return oldest;
}

ReadFault InPlaceFile::read(Offset first, Offset size, std::span<std::uint8_t> bytes,
                            std::span<Cell> cells) {
    ReadFault fault;
    for (std::size_t i = 0; i < bytes.size();) {
        Offset at = first + static_cast<Offset>(i);
        // The loop walks the window one cache block at a time: with 64 KiB blocks, at 65530 and 20
        // bytes wanted, base is 0 and count is 6, then the next pass starts at 65536.
        Offset base = at / CACHE_BLOCK_BYTES * CACHE_BLOCK_BYTES;
        std::size_t count =
            std::min(bytes.size() - i, static_cast<std::size_t>(base + CACHE_BLOCK_BYTES - at));
        // No block is fetched for offsets at or past `size`.
        const CacheBlock* block = at < size ? block_at(base) : nullptr;
        for (std::size_t k = 0; k < count; ++k, ++i, ++at) {
            Offset within = at - base;
            bytes[i] = 0;
            // `within` at or beyond the block's length means the file is now shorter than the
            // image size; those bytes show as past the end.
            if (at >= size || !block || within >= block->length) {
                // No memory for a cache block is reported as an unreadable byte.
                cells[i] = at < size && !block ? Cell::unreadable : Cell::past_end;
                if (cells[i] == Cell::unreadable && fault.offset < 0) fault = {at, ENOMEM};
                continue;
            }
            if (block->bad[static_cast<std::size_t>(within / PIECE_BYTES)]) {
                cells[i] = Cell::unreadable;
                if (fault.offset < 0) fault = {at, block->error};
                continue;
            }
            bytes[i] = block->bytes[static_cast<std::size_t>(within)];
            cells[i] = Cell::data;
        }
    }
    // Edits are laid over last, so an edited byte shows as data even inside an unreadable piece.
    lay_edits_over(first, bytes, cells);
    return fault;
}

std::int64_t InPlaceFile::read_bulk(Offset first, Offset size, std::span<std::uint8_t> buffer) {
    if (first >= size) return 0;
    auto want = static_cast<std::size_t>(
        std::min<Offset>(size - first, static_cast<Offset>(buffer.size())));
    auto part = buffer.first(want);
    errno = 0;
    std::int64_t got = pread_fully(fd_, part, first);
    // A short count with errno clear is the end of the file and is returned as is; with errno set
    // it is an error.
    if (got < 0 || (static_cast<std::size_t>(got) < want && errno != 0)) return -1;
    // Edits are laid only over the bytes actually read.
    lay_edits_over(first, part.first(static_cast<std::size_t>(got)), {});
    return got;
}

void InPlaceFile::lay_edits_over(Offset first, std::span<std::uint8_t> bytes,
                                 std::span<Cell> cells) const {
    if (bytes.empty() || edits_.empty()) return;
    Offset end = first + static_cast<Offset>(bytes.size());
    // edits_ is ordered by block number, so the walk starts at the block holding `first` and stops
    // at the first block that begins at or past `end`.
    for (auto it = edits_.lower_bound(first / EDIT_BLOCK_BYTES);
         it != edits_.end() && it->first * EDIT_BLOCK_BYTES < end; ++it) {
        Offset base = it->first * EDIT_BLOCK_BYTES;
        for (const ByteEdit& edit : it->second.edits()) {
            Offset at = base + edit.place;
            if (at < first || at >= end) continue;
            auto i = static_cast<std::size_t>(at - first);
            bytes[i] = edit.now;
            if (!cells.empty()) cells[i] = Cell::data;
        }
    }
}

void EditedBlock::set(std::uint16_t place, std::uint8_t value, std::uint8_t seen) {
    auto it =
        std::lower_bound(edits_.begin(), edits_.end(), place,
                         [](const ByteEdit& edit, std::uint16_t p) { return edit.place < p; });
    // An edit of a byte already edited keeps its first `seen`, so the record always holds the
    // value before any edit.
    if (it != edits_.end() && it->place == place) {
        it->now = value;
    } else {
        edits_.insert(it, ByteEdit{place, seen, value});
    }
}

bool InPlaceFile::overwrite(Offset at, std::uint8_t value, std::uint8_t seen) {
    Offset number = at / EDIT_BLOCK_BYTES;
    auto place = static_cast<std::uint16_t>(at % EDIT_BLOCK_BYTES);
    try {
        edits_[number].set(place, value, seen);
    } catch (const std::bad_alloc&) {
        auto it = edits_.find(number);
        // operator[] may have inserted an empty block before the allocation failed; erasing it
        // keeps every entry in edits_ non-empty.
        if (it != edits_.end() && it->second.edits().empty()) edits_.erase(it);
        return false;
    }
    return true;
}

void InPlaceFile::forget_edits() { edits_.clear(); }

bool write_edits_as_hex_dump(const InPlaceFile& file, int fd) {
    // One line: 16 hex digits of offset, ':', up to 16 blanks and pairs, a newline.
    std::array<char, 16 + 1 + 16 * 3 + 1> line{};
    for (const auto& [number, block] : file.edits()) {
        auto edits = block.edits();
        for (std::size_t i = 0; i < edits.size();) {
            Offset start = number * EDIT_BLOCK_BYTES + edits[i].place;
            int length = std::snprintf(line.data(), line.size(), "%016" PRIx64 ":",
                                       static_cast<std::uint64_t>(start));
            // A run of adjacent edited bytes, 16 at most to a line.
            std::uint16_t place = edits[i].place;
            // A line ends at a gap or after 16 bytes: edited places 5, 6, 7 and 9 give one line
            // for 5 to 7 and one for 9.
            for (int k = 0; i < edits.size() && k < 16 && edits[i].place == place + k; ++i, ++k) {
                length += std::snprintf(line.data() + length,
                                        line.size() - static_cast<std::size_t>(length), " %02x",
                                        edits[i].now);
            }
            // The array fits the longest line: 17 characters of offset and colon plus 48 for
            // sixteen pairs, with the newline in the last slot.
            line[static_cast<std::size_t>(length++)] = '\n';
            std::size_t done = 0;
            // Retries partial writes until the whole line is written.
            while (done < static_cast<std::size_t>(length)) {
                ssize_t put =
                    ::write(fd, line.data() + done, static_cast<std::size_t>(length) - done);
                if (put < 0 && errno == EINTR) continue;
                if (put < 0) return false;
                done += static_cast<std::size_t>(put);
            }
        }
    }
    return true;
}

}  // namespace fenk
