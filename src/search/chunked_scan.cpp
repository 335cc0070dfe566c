// The chunked scan. Reads go into one page-aligned buffer, at file offsets that are multiples of
// the page (the first) or of the chunk size (all others), since a misaligned buffer costs the
// kernel's copy a factor of three. Beside the chunk lies room for the pattern's length minus one
// bytes of the neighbouring chunk: before it going forward, after it going backward. Each window
// of carried bytes plus chunk goes to the in-memory scan, so the answers are exactly its answers.
#include "search/chunked_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "search/scan.h"

namespace fenk::search {
namespace {

constexpr Offset PAGE_BYTES = 4096;

struct FreeDeleter {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};
using AlignedBuffer = std::unique_ptr<std::uint8_t, FreeDeleter>;

// Room for carried bytes, a chunk, and carried bytes again; null when the memory cannot be had.
AlignedBuffer allocate_window(std::size_t chunk_bytes) {
    const std::size_t bytes = SCAN_CARRY_BYTES + chunk_bytes + SCAN_CARRY_BYTES;
    return AlignedBuffer(static_cast<std::uint8_t*>(std::aligned_alloc(PAGE_BYTES, bytes)));
}

ScanResult found(Offset position) { return {ScanOutcome::found, position, 0}; }
ScanResult not_found() { return {ScanOutcome::not_found, -1, 0}; }
ScanResult stopped(Offset position) { return {ScanOutcome::stopped, position, 0}; }
ScanResult failed(Offset position, int error) { return {ScanOutcome::read_error, position, error}; }

// The pages of a chunk that could not be read, as offsets in the chunk.
struct BadPages {
    Offset first = -1;  // the lowest page that failed
    Offset last = -1;   // the highest page that failed
    Offset end = 0;     // bytes of the chunk that the image still holds
    int error = 0;      // errno of the first failure
};

// Reads [at, at + want) into `chunk`; the count placed. When the read fails, the chunk is read
// again a page at a time, so that only the pages that cannot be read are lost (a failing disk
// fails a few sectors, not a megabyte): -1 then, with `bad` telling which they are.
std::int64_t read_chunk(const BulkSource& source, Offset at, std::uint8_t* chunk, Offset want,
                        BadPages& bad) {
    auto part = [&](Offset from, Offset n) {
        return source.read(at + from,
                           std::span<std::uint8_t>(chunk + from, static_cast<std::size_t>(n)));
    };
    const std::int64_t got = part(0, want);
    if (got >= 0) return got;
    bad = BadPages{-1, -1, want, errno};
    for (Offset page = 0; page < want; page += PAGE_BYTES) {
        const Offset n = std::min(PAGE_BYTES, want - page);
        const std::int64_t placed = part(page, n);
        if (placed < 0) {
            if (bad.first < 0) bad.error = errno;
            if (bad.first < 0) bad.first = page;
            bad.last = page;
        } else if (placed < n) {
            bad.end = page + placed;  // the image ends here
            break;
        }
    }
    if (bad.first < 0) return bad.end;  // it reads now
    errno = bad.error;
    return -1;
}

std::int32_t as_index(Offset value) { return static_cast<std::int32_t>(value); }

}  // namespace

ScanResult chunked_scan_forward(const BulkSource& source, Offset size, Offset first,
                                std::span<const std::uint8_t> pattern, const KeepGoing& keep_going,
                                std::size_t chunk_bytes) {
    const auto length = static_cast<Offset>(pattern.size());
    if (length == 0) return first <= size ? found(first) : not_found();
    if (length > size || first > size - length) return not_found();
    AlignedBuffer buffer = allocate_window(chunk_bytes);
    if (!buffer) return failed(first, ENOMEM);
    if (source.advise_forward) source.advise_forward(first);
    std::uint8_t* chunk = buffer.get() + SCAN_CARRY_BYTES;
    const auto chunk_size = static_cast<Offset>(chunk_bytes);
    Offset read_at = first - first % PAGE_BYTES;
    Offset scan_from = first;  // every match below it has been ruled out
    Offset carry = 0;          // bytes before `chunk` that belong to the window
    for (;;) {
        const Offset want = std::min(chunk_size - read_at % chunk_size, size - read_at);
        BadPages bad;
        const std::int64_t got = read_chunk(source, read_at, chunk, want, bad);
        const Offset window_start = read_at - carry;
        if (got < 0) {
            // A match below the first unreadable page is still the nearest one.
            const auto readable = std::span<const std::uint8_t>(
                chunk - carry, static_cast<std::size_t>(carry + bad.first));
            const std::int32_t hit =
                scan_forward(readable, as_index(scan_from - window_start), pattern);
            if (hit >= 0) return found(window_start + hit);
            return failed(read_at + bad.first, bad.error);
        }
        const auto window =
            std::span<const std::uint8_t>(chunk - carry, static_cast<std::size_t>(carry + got));
        const std::int32_t hit = scan_forward(window, as_index(scan_from - window_start), pattern);
        if (hit >= 0) return found(window_start + hit);
        const Offset end = read_at + got;
        if (got < want || end >= size) return not_found();
        // A chunk holds at least a page, so the carried bytes never overlap their new place.
        carry = length - 1;
        std::memcpy(chunk - carry, chunk + got - carry, static_cast<std::size_t>(carry));
        scan_from = std::max(scan_from, end - carry);
        read_at = end;
        if (!keep_going(end - first, size - first)) return stopped(scan_from);
    }
}

ScanResult chunked_scan_backward(const BulkSource& source, Offset size, Offset last,
                                 std::span<const std::uint8_t> pattern, const KeepGoing& keep_going,
                                 std::size_t chunk_bytes) {
    const auto length = static_cast<Offset>(pattern.size());
    if (length == 0) return found(last);
    if (length > size) return not_found();
    AlignedBuffer buffer = allocate_window(chunk_bytes);
    const Offset top = std::min(last, size - length);  // the highest possible match
    if (!buffer) return failed(top, ENOMEM);
    std::uint8_t* chunk = buffer.get() + SCAN_CARRY_BYTES;
    const auto chunk_size = static_cast<Offset>(chunk_bytes);
    Offset read_end = top + length;  // no byte above the highest match's last one is needed
    Offset read_at = (read_end - 1) / chunk_size * chunk_size;
    Offset carry = 0;  // bytes after a full chunk that belong to the window
    for (;;) {
        // The kernel's readahead follows forward streams only: ask for the next chunk down now.
        if (source.advise_willneed && read_at > 0) {
            source.advise_willneed(read_at - std::min(read_at, chunk_size),
                                   std::min(read_at, chunk_size));
        }
        const Offset want = read_end - read_at;
        BadPages bad;
        const std::int64_t got = read_chunk(source, read_at, chunk, want, bad);
        if (got < 0) {
            // A match above the last unreadable page is still the nearest one.
            const Offset above = std::min(bad.last + PAGE_BYTES, bad.end);
            const Offset window_size = bad.end - above + (bad.end == want ? carry : 0);
            const Offset local_last = std::min(top - read_at, bad.end - 1) - above;
            if (local_last >= 0) {
                const auto readable = std::span<const std::uint8_t>(
                    chunk + above, static_cast<std::size_t>(window_size));
                const std::int32_t hit = scan_backward(readable, as_index(local_last), pattern);
                if (hit >= 0) return found(read_at + above + hit);
            }
            return failed(read_at + bad.last, bad.error);
        }
        if (got > 0) {
            // A short read means the image now ends inside this chunk: nothing follows it.
            const Offset window_size = got + (got == want ? carry : 0);
            const auto window =
                std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(window_size));
            const Offset local_last = std::min(top - read_at, got - 1);
            const std::int32_t hit = scan_backward(window, as_index(local_last), pattern);
            if (hit >= 0) return found(read_at + hit);
        }
        if (read_at == 0) return not_found();
        if (!keep_going(top + 1 - read_at, top + 1)) return stopped(read_at - 1);
        // The next window down ends with this chunk's first bytes; a full chunk lies below.
        carry = std::min(length - 1, got);
        std::memcpy(chunk + chunk_size, chunk, static_cast<std::size_t>(carry));
        read_end = read_at;
        read_at -= chunk_size;
    }
}

}  // namespace fenk::search
