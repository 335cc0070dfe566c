#!/usr/bin/env python3
"""Long operations on an image opened in place, end to end on a pseudo-terminal, each against a
baseline measured in the same run: a search for an absent 8-byte pattern over a real file of
random bytes (forward and backward, with the file's pages in the cache and dropped from it)
against `cat FILE > /dev/null`, the time to the first progress and to the answer to Ctrl-C, and a
save to another name against `cp`. Prints one JSON object (medians in seconds).

usage: long_operations_bench.py FENK_BINARY [--size BYTES] [--runs N] [--dir DIR]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from e2e_bench import Editor

ABSENT = b"$ffffffffffffffff"  # the file never holds the byte FF


def drop_pages(path):
    fd = os.open(path, os.O_RDONLY)
    os.fdatasync(fd)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)


def warm_pages(path):
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)


def time_command(command, prepare):
    prepare()
    start = time.monotonic()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - start


def write_random_file(path, size):
    block = 64 << 20
    no_ff = bytes(list(range(255)) + [254])
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(block, left)
            f.write(os.urandom(n).translate(no_ff))
            left -= n


def prompt_and_answer(ed, key, prompt, answer):
    mark = len(ed.out)
    ed.send(key)
    ed.wait_for(prompt, mark)
    mark = len(ed.out)
    start = time.monotonic()
    ed.send(answer + b"\r")
    return start, mark


def search(ed, key):
    """A search for the absent pattern: seconds from Return to "String not found"."""
    start, mark = prompt_and_answer(ed, key, b"Enter string to locate", ABSENT)
    return ed.wait_for(b"String not found", mark, timeout=900) - start


def time_to_progress_and_stop(ed):
    start, mark = prompt_and_answer(ed, b">", b"Enter string to locate", ABSENT)
    shown = ed.wait_for(b"Ctrl-C stops", mark)
    mark = len(ed.out)
    stop = time.monotonic()
    ed.send(b"\x03")
    stopped = ed.wait_for(b"Search stopped", mark)
    return shown - start, stopped - stop


def jump(ed, offset):
    _, mark = prompt_and_answer(ed, b"j", b"Enter byte to jump to", str(offset).encode())
    ed.wait_for(b"At sector of requested byte", mark)


def save_as(ed, name):
    start, mark = prompt_and_answer(ed, b"s", b"Enter save-file", name)
    return ed.wait_for(b"File saved", mark, timeout=900) - start


def session(binary, directory, path, size):
    ed = Editor(binary, [path], directory)
    ed.wait_for(b"File opened in place")
    figures = {}
    for state, prepare in (("warm", lambda: warm_pages(path)), ("dropped", lambda: drop_pages(path))):
        jump(ed, 0)
        prepare()
        figures[f"forward_{state}"] = search(ed, b">")
        jump(ed, size - 1)
        prepare()
        figures[f"backward_{state}"] = search(ed, b"<")
    jump(ed, 0)
    warm_pages(path)
    figures["first_progress"], figures["stop_answer"] = time_to_progress_and_stop(ed)
    figures["save_as"] = save_as(ed, b"copy.bin")
    os.unlink(os.path.join(directory, "copy.bin"))
    ed.quit()
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--size", type=int, default=8 << 30)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--dir", default=None, help="where the file is written (a real disk)")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    directory = tempfile.mkdtemp(prefix="fenk-search-bench-", dir=options.dir or "/var/tmp")
    try:
        path = os.path.join(directory, "image.bin")
        write_random_file(path, options.size)
        copy = os.path.join(directory, "cp.bin")
        cat = ["cat", path]
        runs = []
        for _ in range(options.runs):
            figures = session(binary, directory, path, options.size)
            figures["cat_warm"] = time_command(cat, lambda: warm_pages(path))
            figures["cat_dropped"] = time_command(cat, lambda: drop_pages(path))
            figures["cp"] = time_command(["sh", "-c", f"cp '{path}' '{copy}' && sync '{copy}'"],
                                         lambda: warm_pages(path))
            os.unlink(copy)
            runs.append(figures)
        results = {"long_size": options.size}
        for key in runs[0]:
            results[f"long_{key}_seconds"] = statistics.median(r[key] for r in runs)
        print(json.dumps(results, indent=2))
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
