// The chunked scan of a real 4 GiB file of random bytes for an absent 8-byte pattern, by chunk
// size, with the file's pages in the cache (warm) and dropped from it before each run with
// posix_fadvise(POSIX_FADV_DONTNEED) (cold), next to `cat FILE > /dev/null` on the same file in
// the same state. The file is written once, under /var/tmp (FENK_BENCH_DIR overrides), and
// removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "search/chunked_scan.h"

namespace {

using fenk::Offset;
using fenk::search::BulkSource;

// 4 << 30 is 4294967296 bytes, more than 32 bits hold, so the size is built as an Offset before
// the shift.
constexpr Offset FILE_BYTES = Offset{4} << 30;
const std::vector<std::uint8_t> ABSENT{255, 255, 255, 255, 255, 255, 255, 255};

// Each call advances `state` by a fixed constant and mixes the result with xor-shifts and
// multiplies, so the same seed always writes the same file.
std::uint64_t next_random(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

std::string file_path() {
    const char* dir = std::getenv("FENK_BENCH_DIR");
    return std::string(dir ? dir : "/var/tmp") + "/chunk_bench.data";
}

void remove_file() { ::unlink(file_path().c_str()); }

// Random bytes without 255, so the pattern of 255s is absent; written once, closed, then opened
// for the runs.
int bench_file() {
    // The static lambda runs on the first call only; every later call, from any benchmark, gets
    // the same read-only descriptor.
    static const int fd = [] {
        const std::string path = file_path();
        int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0) std::abort();
        std::atexit(remove_file);
        std::vector<std::uint8_t> block(std::size_t{1} << 20);
        std::uint64_t state = 1;
        // 4 GiB is exactly 4096 blocks of 1 MiB, so the loop writes the whole size with no partial
        // block.
        for (Offset done = 0; done < FILE_BYTES; done += static_cast<Offset>(block.size())) {
            for (auto& b : block) {
                // The remainder by 255 lies in 0..254, so no byte is ever 255 and ABSENT cannot
                // match anywhere.
                b = static_cast<std::uint8_t>(next_random(state) % 255);
            }
            if (::write(out, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                std::abort();
        }
        ::close(out);
        // The writing descriptor is closed and the file reopened read-only, so every scan reads
        // through this one descriptor.
        return ::open(path.c_str(), O_RDONLY);
    }();
    return fd;
}

// For a cold run, written pages are flushed first so the advice can drop them; offset 0 with
// length 0 covers the whole file.
void prepare(bool cold) {
    const int fd = bench_file();
    if (cold) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    }
}

BulkSource pread_source(int fd) {
    BulkSource source;
    source.read = [fd](Offset first, std::span<std::uint8_t> buffer) -> std::int64_t {
        std::size_t done = 0;
        // pread may return fewer bytes than asked, so it loops until the buffer is full; a zero
        // return means end of file and yields a short count.
        while (done < buffer.size()) {
            ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(first + static_cast<Offset>(done)));
            if (got < 0) return -1;
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return static_cast<std::int64_t>(done);
    };
    source.advise_forward = [fd](Offset first) {
        ::posix_fadvise(fd, first, 0, POSIX_FADV_SEQUENTIAL);
    };
    source.advise_willneed = [fd](Offset first, Offset length) {
        ::posix_fadvise(fd, first, length, POSIX_FADV_WILLNEED);
    };
    return source;
}

const fenk::search::KeepGoing always = [](Offset, Offset) { return true; };

// Args: chunk KiB, cold (0/1), backward (0/1).
void BM_ChunkedScan(benchmark::State& state) {
    // The first argument is in KiB, e.g. 256 gives a 262144-byte chunk.
    const auto chunk = static_cast<std::size_t>(state.range(0)) * 1024;
    const bool cold = state.range(1) != 0;
    const bool backward = state.range(2) != 0;
    const BulkSource source = pread_source(bench_file());
    for (auto _ : state) {
        // Flushing and dropping the cache happen outside the timed span.
        state.PauseTiming();
        prepare(cold);
        state.ResumeTiming();
        // The backward scan is given FILE_BYTES where the forward one gets 0.
        auto result = backward ? fenk::search::chunked_scan_backward(source, FILE_BYTES, FILE_BYTES,
                                                                     ABSENT, always, chunk)
                               : fenk::search::chunked_scan_forward(source, FILE_BYTES, 0, ABSENT,
                                                                    always, chunk);
        // The pattern cannot occur in the file, so any other outcome marks the run as failed.
        if (result.outcome != fenk::search::ScanOutcome::not_found) state.SkipWithError("found");
    }
    state.SetBytesProcessed(state.iterations() * FILE_BYTES);
}

void BM_CatFile(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    // The single quotes keep a directory from FENK_BENCH_DIR with spaces as one word.
    const std::string command = "cat '" + file_path() + "' > /dev/null";
    for (auto _ : state) {
        state.PauseTiming();
        prepare(cold);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
    }
    state.SetBytesProcessed(state.iterations() * FILE_BYTES);
}

// Ten cases: for warm and for cold, forward at four chunk sizes plus backward at 1024 KiB.
void chunk_sizes(benchmark::internal::Benchmark* b) {
    for (int cold : {0, 1}) {
        for (int kib : {64, 256, 1024, 4096}) b->Args({kib, cold, 0});
        b->Args({1024, cold, 1});
    }
}

// One iteration reads all 4 GiB, so each of the three repetitions times a single pass; wall-clock
// time counts the I/O waits.
BENCHMARK(BM_ChunkedScan)
    ->Apply(chunk_sizes)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Wall-clock time also counts the work done in cat's child process, which this thread's CPU time
// would miss.
BENCHMARK(BM_CatFile)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
