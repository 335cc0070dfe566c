// Saves of an image opened in place. A save back writes each run of adjacent edited bytes
// with one positioned write and never changes the file's length; a device is opened with
// O_EXCL, which the kernel refuses while the device is mounted or held. A save to another
// name copies in the kernel (copy_file_range shares blocks where the filesystem can) into
// a new file beside the target, so a failed or stopped save leaves the target untouched.
#include "image/in_place_save.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "image/file_descriptor.h"

namespace fenk {
namespace {

// Bytes copied between two calls of the keep-going check: a stop is answered within 0.1 s
// even on a disk that writes 100 MB/s.
constexpr Offset COPY_CHUNK = Offset{8} << 20;
constexpr Offset FIRST_SECTOR_BYTES = 512;

bool pwrite_all(int fd, const std::uint8_t* bytes, std::size_t count, Offset offset) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::pwrite(fd, bytes + done, count - done,
                               static_cast<off_t>(offset + static_cast<Offset>(done)));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Reads one edit block of the file; bytes past its end are left as they were and `got`
// says how many came.
bool pread_block(int fd, Offset base, std::array<std::uint8_t, EDIT_BLOCK_BYTES>& bytes,
                 std::size_t& got) {
    got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got,
                            static_cast<off_t>(base + static_cast<Offset>(got)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// True when the file holds at every edited byte the value the user saw there, or the
// edit's value already: a save back that failed part way wrote some edits itself, which is
// no change behind the editor's back.
bool holds_seen_bytes(const InPlaceFile& file, int fd, bool& error) {
    std::array<std::uint8_t, EDIT_BLOCK_BYTES> bytes{};
    for (const auto& [number, block] : file.edits()) {
        std::size_t got = 0;
        if (!pread_block(fd, number * EDIT_BLOCK_BYTES, bytes, got)) {
            error = true;
            return false;
        }
        for (const ByteEdit& edit : block.edits()) {
            if (edit.place >= got) return false;
            std::uint8_t held = bytes[edit.place];
            if (held != edit.seen && held != edit.now) return false;
        }
    }
    return true;
}

// Writes every run of adjacent edited bytes that starts before `end` at its place in `fd`.
bool write_edits(const InPlaceFile& file, int fd, Offset end) {
    std::array<std::uint8_t, EDIT_BLOCK_BYTES> run{};
    for (const auto& [number, block] : file.edits()) {
        auto edits = block.edits();
        for (std::size_t i = 0; i < edits.size();) {
            std::size_t length = 0;
            do {
                run[length] = edits[i + length].now;
                ++length;
            } while (i + length < edits.size() &&
                     edits[i + length].place == edits[i].place + length);
            Offset at = number * EDIT_BLOCK_BYTES + edits[i].place;
            if (at < end && !pwrite_all(fd, run.data(), length, at)) return false;
            i += length;
        }
    }
    return true;
}

bool same_file(int fd, const struct stat& other) {
    struct stat mine;
    return ::fstat(fd, &mine) == 0 && mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

// Copies [first, end) of `from` to the same place in `to`, in the kernel where it can,
// else through a buffer.
bool copy_range(int from, int to, Offset first, Offset end) {
    std::array<std::uint8_t, 1 << 16> buffer;
    while (first < end) {
        off_t in = static_cast<off_t>(first);
        off_t out = in;
        auto want = static_cast<std::size_t>(end - first);
        ssize_t n = ::copy_file_range(from, &in, to, &out, want, 0);
        if (n < 0 &&
            (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            n = ::pread(from, buffer.data(), std::min(want, buffer.size()), in);
            if (n > 0 && !pwrite_all(to, buffer.data(), static_cast<std::size_t>(n), first)) {
                return false;
            }
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {  // the file ended early: it no longer holds the whole image
            errno = EIO;
            return false;
        }
        first += n;
    }
    return true;
}

// Copies [0, size) of `from` into `to`, which already has that length: only the parts that
// hold data, so that the holes of a sparse file stay holes. `keep_going` is asked between
// chunks.
bool copy_bytes(int from, int to, Offset size, const KeepGoing& keep_going) {
    for (Offset done = 0; done < size;) {
        if (keep_going && !keep_going(done, size)) {
            errno = ECANCELED;
            return false;
        }
        off_t data = ::lseek(from, static_cast<off_t>(done), SEEK_DATA);
        if (data < 0 && errno == ENXIO) return true;    // nothing but a hole is left
        if (data < 0) data = static_cast<off_t>(done);  // no map of holes: copy it all
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        Offset end = std::min<Offset>(hole < 0 ? size : hole, size);
        if (data >= end) return true;
        end = std::min(end, data + COPY_CHUNK);
        if (!copy_range(from, to, data, end)) return false;
        done = end;
    }
    return true;
}

// The permission bits a new file gets: those of the file it replaces, or what the
// file-creation mask leaves of 0666.
mode_t mode_for(const char* path) {
    struct stat status;
    if (::stat(path, &status) == 0) return status.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A name that is a symbolic link is saved through it, as the save of an image held whole
// writes through it: the file the link leads to is replaced, and the link stays a link.
std::string through_link(const char* path) {
    struct stat link;
    if (::lstat(path, &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path, nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string(path);
}

}  // namespace

SaveBack save_back(const InPlaceFile& file, const char* path, bool check, bool& first_sector) {
    first_sector = !file.edits().empty() && file.edits().begin()->first == 0 &&
                   file.edits().begin()->second.edits().front().place < FIRST_SECTOR_BYTES;
    int flags = O_RDWR | O_CLOEXEC | O_NONBLOCK | (file.device() ? O_EXCL : 0);
    FileDescriptor out(::open(path, flags));
    if (out.get() < 0) {
        int reason = errno;
        int read_only = 0;
        if (reason == EBUSY && file.device()) return SaveBack::in_use;
        if (reason == EROFS ||
            (file.device() && ::ioctl(file.fd(), BLKROGET, &read_only) == 0 && read_only)) {
            return SaveBack::read_only;
        }
        errno = reason;
        return SaveBack::failed;
    }
    struct stat mine;
    if (::fstat(file.fd(), &mine) != 0) return SaveBack::failed;
    if (!same_file(out.get(), mine)) return SaveBack::not_same_file;
    int read_only = 0;
    if (file.device() && ::ioctl(out.get(), BLKROGET, &read_only) == 0 && read_only) {
        return SaveBack::read_only;
    }
    bool error = false;
    if (check && !holds_seen_bytes(file, out.get(), error)) {
        return error ? SaveBack::failed : SaveBack::changed;
    }
    // Edits past an end the file shrank to are written too: no edit is ever dropped.
    if (!write_edits(file, out.get(), MAX_IMAGE_SIZE) || ::fsync(out.get()) != 0) {
        return SaveBack::failed;
    }
    return out.close() ? SaveBack::saved : SaveBack::failed;
}

bool save_copy(const InPlaceFile& file, Offset size, const char* path, const KeepGoing& keep_going,
               int& fd) {
    const std::string target = through_link(path);
    std::string temporary = target + ".fenk-XXXXXX";
    FileDescriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (out.get() < 0) return false;
    bool ok = ::fchmod(out.get(), mode_for(target.c_str())) == 0 &&
              ::ftruncate(out.get(), static_cast<off_t>(size)) == 0 &&
              copy_bytes(file.fd(), out.get(), size, keep_going) &&
              write_edits(file, out.get(), size) && ::fsync(out.get()) == 0 &&
              ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        int saved_errno = errno;
        ::unlink(temporary.c_str());
        errno = saved_errno;
        return false;
    }
    fd = out.release();
    return true;
}

}  // namespace fenk
