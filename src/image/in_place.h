// An image opened in place: the file (or block device) itself, read on demand through a
// small cache of aligned blocks, with the user's edits kept beside it until a save. Only
// the blocks that hold an edit cost memory, whatever the file's size. Knows nothing of
// the screen.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "image/offset.h"

namespace fenk {

// What a read found at one byte of the image.
enum class Cell : std::uint8_t { data, past_end, unreadable };

// The first byte of a read that could not be read, and why (an errno value).
struct ReadFault {
    Offset offset = -1;  // -1: every byte asked for was read or lies past the end
    int error = 0;
};

inline constexpr std::int32_t EDIT_BLOCK_BYTES = 4096;

// One edited byte of a block: its place, the value the user saw there before its first
// edit (which a save checks the file still holds, and which makes an undo exact whatever the
// file did meanwhile), and its value now.
struct ByteEdit {
    std::uint16_t place = 0;
    std::uint8_t seen = 0;
    std::uint8_t now = 0;
};

// The edits of one 4 KiB block of the file, by place: four bytes an edited byte, so that a
// block with a few edits costs a few bytes.
class EditedBlock {
  public:
    // Keeps `value` at `place`; `seen` counts only on the first edit there. Throws
    // std::bad_alloc when the memory cannot be had, leaving the block as it was.
    void set(std::uint16_t place, std::uint8_t value, std::uint8_t seen);
    std::span<const ByteEdit> edits() const { return edits_; }

  private:
    std::vector<ByteEdit> edits_;  // ascending places, each once
};

class InPlaceFile {
  public:
    InPlaceFile() = default;
    InPlaceFile(InPlaceFile&& other) noexcept;
    InPlaceFile& operator=(InPlaceFile&& other) noexcept;
    InPlaceFile(const InPlaceFile&) = delete;
    InPlaceFile& operator=(const InPlaceFile&) = delete;
    ~InPlaceFile();

    // Takes over `fd`, open for reading on a file or a block device.
    void adopt(int fd, bool device);
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool device() const { return device_; }
    // Forgets every cached block: the file changed underneath.
    void drop_cache();

    // Reads the image's bytes [first, first + bytes.size()) through the cache with the edits
    // laid over; each byte's cell says whether it is data, past the file's end or unreadable
    // (then the byte is 0). `size` is the image's size.
    ReadFault read(Offset first, Offset size, std::span<std::uint8_t> bytes, std::span<Cell> cells);
    // The same straight from the file into `buffer`, bypassing the cache: the bytes placed,
    // fewer only where the file ends; -1 on a read error with errno set.
    std::int64_t read_bulk(Offset first, Offset size, std::span<std::uint8_t> buffer);
    // Keeps `value` as the byte at `at`, whose current value the user saw as `seen`. False
    // when the memory for a newly edited block cannot be had: nothing changed then.
    bool overwrite(Offset at, std::uint8_t value, std::uint8_t seen);

    // The edited blocks, by block number (offset / EDIT_BLOCK_BYTES).
    const std::map<Offset, EditedBlock>& edits() const { return edits_; }
    // The file now holds every edit: they become ordinary bytes of it.
    void forget_edits();

  private:
    static constexpr Offset CACHE_BLOCK_BYTES = 64 * 1024;
    static constexpr Offset PIECE_BYTES = 512;  // what is retried alone after a failed read
    static constexpr std::size_t PIECES = CACHE_BLOCK_BYTES / PIECE_BYTES;

    struct CacheBlock {
        Offset base = -1;         // its first byte, a multiple of CACHE_BLOCK_BYTES; -1: empty
        std::uint64_t used = 0;   // the clock at its latest lookup
        Offset length = 0;        // bytes the file held from base (short at its end)
        std::bitset<PIECES> bad;  // pieces that could not be read
        int error = 0;            // why the first bad piece failed
        std::vector<std::uint8_t> bytes;
    };

    const CacheBlock* block_at(Offset base);
    void fill(CacheBlock& block, Offset base);
    void lay_edits_over(Offset first, std::span<std::uint8_t> bytes, std::span<Cell> cells) const;
    void close();

    int fd_ = -1;
    bool device_ = false;
    std::vector<CacheBlock> cache_;  // a few aligned blocks, the least recently used replaced
    std::uint64_t clock_ = 0;        // ticks once a lookup, for the least-recently-used choice
    std::map<Offset, EditedBlock> edits_;
};

// Writes the edits of `file` to `fd` as a hex dump, a line per run of up to 16 edited bytes
// ("OFFSET: HH HH ...", the offset in hexadecimal), which `xxd -r DUMP FILE` writes back
// at their places. False with errno set when a write fails.
bool write_edits_as_hex_dump(const InPlaceFile& file, int fd);

}  // namespace fenk
