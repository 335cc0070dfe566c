// The chunked scan against the in-memory scan of the same bytes: matches planted around chunk
// boundaries, random images, and what it does with the reader (alignment, hints, progress, stops,
// read errors, an image that ends early). Chunks are one page here so that images stay small.
#include "search/chunked_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "search/scan.h"

namespace {

using namespace fenk::search;
using fenk::Offset;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t CHUNK = 4096;
constexpr Offset NO_LIMIT = -1;

// An image in memory served as a BulkSource, with a log of the reads and hints it got.
struct MemorySource {
    explicit MemorySource(Bytes bytes) : image(std::move(bytes)) {}

    Bytes image;
    Offset fail_at = NO_LIMIT;  // a read that covers this offset fails with EIO
    Offset ends_at = NO_LIMIT;  // reads stop here, as if the file had shrunk
    std::vector<std::pair<Offset, std::size_t>> reads;
    std::vector<Offset> forward_hints;
    std::vector<std::pair<Offset, Offset>> willneed_hints;
    bool misaligned_buffer = false;

    BulkSource source() {
        BulkSource s;
        s.read = [this](Offset first, std::span<std::uint8_t> buffer) -> std::int64_t {
            reads.emplace_back(first, buffer.size());
            if (reinterpret_cast<std::uintptr_t>(buffer.data()) % 4096 != 0)
                misaligned_buffer = true;
            const Offset last = first + static_cast<Offset>(buffer.size());
            if (fail_at >= first && fail_at < last) {
                errno = EIO;
                return -1;
            }
            const Offset end = ends_at >= 0 ? std::min(ends_at, size()) : size();
            const Offset n = std::max<Offset>(0, std::min(last, end) - first);
            std::memcpy(buffer.data(), image.data() + first, static_cast<std::size_t>(n));
            return n;
        };
        s.advise_forward = [this](Offset first) { forward_hints.push_back(first); };
        s.advise_willneed = [this](Offset first, Offset length) {
            willneed_hints.emplace_back(first, length);
        };
        return s;
    }
    Offset size() const { return static_cast<Offset>(image.size()); }
};

const KeepGoing always = [](Offset, Offset) { return true; };

Offset forward(MemorySource& m, Offset first, const Bytes& pattern) {
    ScanResult r = chunked_scan_forward(m.source(), m.size(), first, pattern, always, CHUNK);
    EXPECT_NE(r.outcome, ScanOutcome::stopped);
    EXPECT_NE(r.outcome, ScanOutcome::read_error);
    return r.outcome == ScanOutcome::found ? r.position : -1;
}

Offset backward(MemorySource& m, Offset last, const Bytes& pattern) {
    ScanResult r = chunked_scan_backward(m.source(), m.size(), last, pattern, always, CHUNK);
    EXPECT_NE(r.outcome, ScanOutcome::stopped);
    EXPECT_NE(r.outcome, ScanOutcome::read_error);
    return r.outcome == ScanOutcome::found ? r.position : -1;
}

// Both scans from `position`, chunked and in memory, must agree.
void expect_same_answers(MemorySource& m, Offset position, const Bytes& pattern) {
    const auto at = static_cast<std::int32_t>(position);
    SCOPED_TRACE(testing::Message() << "position " << position << ", pattern size "
                                    << pattern.size() << ", image size " << m.size());
    EXPECT_EQ(forward(m, position, pattern), scan_forward(m.image, at, pattern));
    if (position <= m.size()) {
        EXPECT_EQ(backward(m, position, pattern), scan_backward(m.image, at, pattern));
    }
}

// A pattern of non-zero bytes, planted in zeros at every offset from a chunk boundary minus its
// length to the boundary plus one, and in the first and last bytes; searched from either side.
TEST(ChunkedScan, FindsMatchesAroundChunkBoundariesAsTheInMemoryScan) {
    for (const std::size_t length : {1u, 2u, 7u, 300u}) {
        Bytes pattern(length);
        for (std::size_t i = 0; i < length; ++i)
            pattern[i] = static_cast<std::uint8_t>(i % 250 + 1);
        std::vector<Offset> places{0, static_cast<Offset>(3 * CHUNK + 100 - length)};
        for (Offset boundary : {Offset{CHUNK}, Offset{2 * CHUNK}})
            for (Offset p = boundary - static_cast<Offset>(length); p <= boundary + 1; ++p)
                places.push_back(p);
        for (Offset p : places) {
            MemorySource m{Bytes(3 * CHUNK + 100, 0)};
            std::copy(pattern.begin(), pattern.end(), m.image.begin() + p);
            SCOPED_TRACE(testing::Message() << "planted at " << p);
            EXPECT_EQ(forward(m, 0, pattern), p);
            EXPECT_EQ(backward(m, m.size(), pattern), p);
            for (Offset position : {p - 1, p, p + 1})
                if (position >= 0 && position <= m.size())
                    expect_same_answers(m, position, pattern);
        }
    }
}

TEST(ChunkedScan, EdgesOfTheRangeAsTheInMemoryScan) {
    MemorySource m{Bytes(2 * CHUNK, 'a')};
    const Bytes empty;
    const Bytes aa{'a', 'a'};
    const Bytes too_long(2 * CHUNK + 1, 'a');
    for (Offset position : {Offset{0}, Offset{1}, Offset{CHUNK}, m.size() - 1, m.size()}) {
        expect_same_answers(m, position, empty);
        expect_same_answers(m, position, aa);
        expect_same_answers(m, position, too_long);
    }
    EXPECT_EQ(forward(m, m.size() + 1, empty), -1);
    MemorySource nothing{Bytes{}};
    expect_same_answers(nothing, 0, empty);
    expect_same_answers(nothing, 0, aa);
}

// Small alphabets make partial matches and overlaps frequent; sizes run over several chunks.
TEST(ChunkedScan, AgreesWithTheInMemoryScanOnRandomImages) {
    std::mt19937 rng(2026);
    for (int round = 0; round < 300; ++round) {
        std::uniform_int_distribution<int> letter(0, 1 + round % 2);
        MemorySource m{Bytes(std::uniform_int_distribution<std::size_t>(0, 5 * CHUNK)(rng))};
        for (auto& b : m.image) b = static_cast<std::uint8_t>(letter(rng));
        Bytes pattern(std::uniform_int_distribution<std::size_t>(1, 12)(rng));
        for (auto& b : pattern) b = static_cast<std::uint8_t>(letter(rng));
        for (int i = 0; i < 8; ++i) {
            const Offset position = std::uniform_int_distribution<Offset>(0, m.size())(rng);
            expect_same_answers(m, position, pattern);
        }
    }
}

TEST(ChunkedScan, ReadsAlignedChunksAndGivesTheKernelHints) {
    MemorySource m{Bytes(4 * CHUNK + 10, 0)};
    const Bytes absent{1, 2, 3};
    EXPECT_EQ(forward(m, 5000, absent), -1);
    EXPECT_EQ(m.forward_hints, std::vector<Offset>{5000});
    ASSERT_FALSE(m.reads.empty());
    EXPECT_EQ(m.reads.front().first, 4096);  // the page holding the start, then whole chunks
    for (const auto& [first, length] : m.reads) EXPECT_EQ(first % 4096, 0) << first;
    EXPECT_EQ(m.reads.back().first + static_cast<Offset>(m.reads.back().second), m.size());

    m.reads.clear();
    EXPECT_EQ(backward(m, m.size(), absent), -1);
    ASSERT_EQ(m.reads.size(), 5u);
    for (std::size_t i = 0; i < m.reads.size(); ++i)
        EXPECT_EQ(m.reads[i].first, static_cast<Offset>((4 - i) * CHUNK));
    // Each read but the last asks for the chunk below it first.
    ASSERT_EQ(m.willneed_hints.size(), 4u);
    EXPECT_EQ(m.willneed_hints.front(), std::make_pair(Offset{3 * CHUNK}, Offset{CHUNK}));
    EXPECT_EQ(m.willneed_hints.back(), std::make_pair(Offset{0}, Offset{CHUNK}));
    EXPECT_FALSE(m.misaligned_buffer);
}

// Progress rises to the range's size; a stop ends the reads and says where the scan had got to.
TEST(ChunkedScan, ReportsProgressAndStopsWhenAsked) {
    MemorySource m{Bytes(8 * CHUNK, 0)};
    const Bytes absent{1};
    std::vector<std::pair<Offset, Offset>> heard;
    auto listen = [&](Offset done, Offset total) {
        heard.emplace_back(done, total);
        return true;
    };
    chunked_scan_forward(m.source(), m.size(), 100, absent, listen, CHUNK);
    ASSERT_EQ(heard.size(), 7u);
    EXPECT_EQ(heard.front(), std::make_pair(Offset{CHUNK - 100}, m.size() - 100));
    EXPECT_EQ(heard.back(), std::make_pair(Offset{7 * CHUNK - 100}, m.size() - 100));
    heard.clear();
    chunked_scan_backward(m.source(), m.size(), m.size(), absent, listen, CHUNK);
    ASSERT_EQ(heard.size(), 7u);
    EXPECT_EQ(heard.front(), std::make_pair(Offset{CHUNK}, m.size()));

    for (bool going_forward : {true, false}) {
        m.reads.clear();
        int calls = 0;
        auto stop_at_third = [&](Offset, Offset) { return ++calls < 3; };
        ScanResult r = going_forward ? chunked_scan_forward(m.source(), m.size(), 0, absent,
                                                            stop_at_third, CHUNK)
                                     : chunked_scan_backward(m.source(), m.size(), m.size() - 1,
                                                             absent, stop_at_third, CHUNK);
        EXPECT_EQ(r.outcome, ScanOutcome::stopped);
        EXPECT_EQ(m.reads.size(), 3u);
        EXPECT_EQ(r.position, going_forward ? Offset{3 * CHUNK} : Offset{5 * CHUNK - 1});
    }
}

// A chunk that cannot be read is read again a page at a time: matches on the readable side of
// the bad page nearest to the scan are found, and otherwise the error names that page.
TEST(ChunkedScan, ReadErrorsLoseOnlyTheUnreadablePagesAndNameThem) {
    constexpr std::size_t BIG_CHUNK = 4 * CHUNK;
    MemorySource m{Bytes(3 * BIG_CHUNK, 0)};
    m.fail_at = BIG_CHUNK + CHUNK + 5;  // the second page of the second chunk
    const Offset bad_page = BIG_CHUNK + CHUNK;
    const Bytes pattern{7, 7};
    auto scan = [&](bool going_forward, Offset from) {
        errno = 0;
        return going_forward
                   ? chunked_scan_forward(m.source(), m.size(), from, pattern, always, BIG_CHUNK)
                   : chunked_scan_backward(m.source(), m.size(), from, pattern, always, BIG_CHUNK);
    };
    for (bool going_forward : {true, false}) {
        SCOPED_TRACE(going_forward ? "forward" : "backward");
        ScanResult r = scan(going_forward, going_forward ? 0 : m.size());
        EXPECT_EQ(r.outcome, ScanOutcome::read_error);
        EXPECT_EQ(r.position, bad_page);
        EXPECT_EQ(r.error, EIO);
    }
    // Planted in the same chunk, across the boundary to the bad page's side that is read first.
    m.image[bad_page - 1] = m.image[bad_page - 2] = 7;
    EXPECT_EQ(scan(true, 0).position, bad_page - 2);
    m.image[bad_page + CHUNK] = m.image[bad_page + CHUNK + 1] = 7;
    EXPECT_EQ(scan(false, m.size()).position, bad_page + CHUNK);
    // A match that would need a byte of the bad page is not made.
    m.image[bad_page + CHUNK] = 0;
    m.image[bad_page + CHUNK - 1] = 7;
    EXPECT_EQ(scan(false, m.size()).outcome, ScanOutcome::read_error);
}

// A file that shrank under the editor: reads come back short, the scan ends there, and no match
// is made of bytes that were not read.
TEST(ChunkedScan, AnImageThatEndsEarlyEndsTheScan) {
    MemorySource m{Bytes(4 * CHUNK, 0)};
    const Bytes pattern{7, 7};
    std::fill_n(m.image.begin() + 3 * CHUNK, 2, 7);  // past the new end
    m.ends_at = 2 * CHUNK + 1;
    EXPECT_EQ(forward(m, 0, pattern), -1);
    EXPECT_EQ(backward(m, m.size(), pattern), -1);
    m.image[2 * CHUNK - 1] = 7;
    m.image[2 * CHUNK] = 7;
    EXPECT_EQ(forward(m, 0, pattern), Offset{2 * CHUNK - 1});
    EXPECT_EQ(backward(m, m.size(), pattern), Offset{2 * CHUNK - 1});
}

}  // namespace
