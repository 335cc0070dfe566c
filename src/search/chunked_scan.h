// The scan of an image that is not in memory: the bytes come from a reader in large chunks, and
// the in-memory scan runs over each one. Chunks overlap by the pattern's length minus one, so a
// match across a boundary is found once, and the answers equal scan_forward / scan_backward over
// the same bytes. Between chunks a "keep going?" callback hears how far the scan got and may stop
// it. Pure logic over the reader: it knows nothing of the editor state or the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "image/offset.h"

namespace fenk::search {

// Bytes per read. Reads of 256 KiB to 4 MiB into a page-aligned buffer run equally fast here,
// warm or cold, and 64 KiB is slower when the pages come from the disk; 1 MiB keeps the answer
// to a stop quick on the slowest disks (7 ms a chunk at 150 MB/s). bench/chunk_bench measures it.
inline constexpr std::size_t SCAN_CHUNK_BYTES = std::size_t{1} << 20;
// Room kept beside a chunk for the bytes carried over from its neighbour; patterns are shorter.
inline constexpr std::size_t SCAN_CARRY_BYTES = 4096;

// Where the bytes come from. `read` places the image's bytes [first, first + buffer.size()) in
// `buffer` and returns how many it placed, fewer only at the image's end, or -1 on a read error
// with errno set. The two hints may be empty.
struct BulkSource {
    std::function<std::int64_t(Offset first, std::span<std::uint8_t> buffer)> read;
    std::function<void(Offset first)> advise_forward;  // reads go on upward from here
    std::function<void(Offset first, Offset length)> advise_willneed;  // these bytes come next
};

// Called between chunks with the bytes of the searched range done so far and the range's size;
// false stops the scan.
using KeepGoing = std::function<bool(Offset done, Offset total)>;

enum class ScanOutcome { found, not_found, stopped, read_error };

struct ScanResult {
    ScanOutcome outcome = ScanOutcome::not_found;
    Offset position = -1;  // found: the match; stopped: the next offset not yet scanned;
                           // read_error: the unreadable page nearest to where
                           // the scan came from (its first byte)
    int error = 0;         // read_error: errno of the read
};

// The smallest match p with first <= p and p + pattern.size() <= size, as scan_forward.
// Precondition: 0 <= first; pattern.size() <= SCAN_CARRY_BYTES.
ScanResult chunked_scan_forward(const BulkSource& source, Offset size, Offset first,
                                std::span<const std::uint8_t> pattern, const KeepGoing& keep_going,
                                std::size_t chunk_bytes = SCAN_CHUNK_BYTES);

// The largest match p with p <= last and p + pattern.size() <= size, as scan_backward.
// Precondition: 0 <= last <= size; pattern.size() <= SCAN_CARRY_BYTES.
ScanResult chunked_scan_backward(const BulkSource& source, Offset size, Offset last,
                                 std::span<const std::uint8_t> pattern, const KeepGoing& keep_going,
                                 std::size_t chunk_bytes = SCAN_CHUNK_BYTES);

}  // namespace fenk::search
