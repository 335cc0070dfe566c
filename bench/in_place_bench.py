#!/usr/bin/env python3
"""Figures of files opened in place, for the real fenk binary on a pseudo-terminal, each
against a baseline measured in the same run. Prints one JSON object (medians in seconds).

- open to the first screen of a 100 GiB sparse file, and of a real file (8 GiB by default)
  whose pages were dropped from the cache, against the start without a file;
- peak resident memory after opening the 100 GiB file, moving to its end and back, and a
  search;
- "S" and Return after a one-byte edit of an 8 GiB sparse image, against a 4 KiB pwrite()
  + fsync of the same file.

usage: in_place_bench.py FENK_BINARY [--runs N] [--cold-size BYTES]
"""
import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_bench import Editor, save, start_without_file  # noqa: E402

GiB = 1 << 30


def sparse_file(path, size, planted=()):
    with open(path, "wb") as f:
        f.truncate(size)
        for offset, data in planted:
            f.seek(offset)
            f.write(data)


def drop_pages(path):
    fd = os.open(path, os.O_RDONLY)
    os.fsync(fd)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)


def open_to_first_screen(binary, directory, name, size):
    start = time.monotonic()
    ed = Editor(binary, [name], directory)
    message = b"File opened in place, filesize= %d bytes" % size
    ed.wait_for(message)
    done = ed.wait_for(b"\x1b[19;14H", ed.out.rfind(b"Offset: 0/"))
    return done - start, ed


def command(ed, keys, reply):
    mark = len(ed.out)
    ed.send(keys)
    return ed.wait_for(reply, mark)


def session_100g(binary, directory):
    """Open, end and back, a search that finds a byte 64 MiB in: time to the first screen
    and peak resident memory."""
    opened, ed = open_to_first_screen(binary, directory, "big.img", 100 * GiB)
    command(ed, b"\x1b[C", b"At end of data")
    command(ed, b"\x1b[D", b"At begining of data")
    command(ed, b">", b"Enter string to locate")
    command(ed, b"NEEDLE\r", b"String found")
    rss = ed.peak_rss_kib() * 1024
    ed.quit()
    return opened, rss


def save_one_byte(binary, directory):
    _, ed = open_to_first_screen(binary, directory, "eight.img", 8 * GiB)
    command(ed, b"j", b"Enter byte to jump to")
    command(ed, b"%d\r" % (4 * GiB), b"At sector of requested byte")
    command(ed, b"h", b"HEX editing mode")
    command(ed, b"5a\x1b\x1b", b"Returning to command mode")
    seconds = save(ed, b"")
    ed.quit()
    return seconds


def pwrite_4k_fsync(path):
    start = time.monotonic()
    fd = os.open(path, os.O_WRONLY)
    os.pwrite(fd, b"\x5a" * 4096, 4 * GiB + 8192)
    os.fsync(fd)
    os.close(fd)
    return time.monotonic() - start


def write_real_file(path, size):
    chunk = os.urandom(1 << 24)
    with open(path, "wb") as f:
        for _ in range(size // len(chunk)):
            f.write(chunk)
        f.flush()
        os.fsync(f.fileno())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cold-size", type=int, default=8 * GiB)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    directory = tempfile.mkdtemp(prefix="fenk-bench-")
    try:
        sparse_file(os.path.join(directory, "big.img"), 100 * GiB, [(64 << 20, b"NEEDLE")])
        sparse_file(os.path.join(directory, "eight.img"), 8 * GiB)
        cold = os.path.join(directory, "cold.img")
        write_real_file(cold, options.cold_size)
        big = [session_100g(binary, directory) for _ in range(options.runs)]
        colds = []
        for _ in range(options.runs):
            drop_pages(cold)
            seconds, ed = open_to_first_screen(binary, directory, "cold.img", options.cold_size)
            ed.quit()
            colds.append(seconds)
        starts = [start_without_file(binary, directory)[0] for _ in range(options.runs)]
        eight = os.path.join(directory, "eight.img")
        results = {
            "in_place_start_no_file_seconds": statistics.median(starts),
            "in_place_open_100g_seconds": statistics.median(s[0] for s in big),
            "in_place_peak_rss_bytes": max(s[1] for s in big),
            "in_place_cold_size": options.cold_size,
            "in_place_open_cold_seconds": statistics.median(colds),
            "in_place_save_one_byte_seconds": statistics.median(
                save_one_byte(binary, directory) for _ in range(options.runs)),
            "in_place_pwrite_4k_fsync_seconds": statistics.median(
                pwrite_4k_fsync(eight) for _ in range(options.runs)),
        }
        print(json.dumps(results, indent=2))
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
