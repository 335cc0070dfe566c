// Files of 2^31 bytes and more, and block devices, opened in place: read on demand, edited,
// undone, searched and saved back byte for byte, at sizes up to 1 PiB (sparse files; those
// past what ext4 allows live on tmpfs in /dev/shm).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "editor_session.h"

namespace fenk_test {
namespace {

using Offset = std::int64_t;

constexpr Offset GiB = Offset{1} << 30;
constexpr Offset TiB = Offset{1} << 40;
constexpr Offset PiB = Offset{1} << 50;

// A directory on tmpfs, where sparse files may reach 1 PiB; removed with what it holds.
class ShmDir {
  public:
    ShmDir() {
        std::string pattern = "/dev/shm/fenk-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp in /dev/shm";
        path_ = pattern;
    }
    ~ShmDir() { std::filesystem::remove_all(path_); }
    ShmDir(const ShmDir&) = delete;
    ShmDir& operator=(const ShmDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Makes `path` a sparse file of `size` bytes holding `bytes` at `offset` for each pair.
void make_sparse(const std::string& path, Offset size,
                 const std::vector<std::pair<Offset, std::string>>& planted = {}) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, size), 0) << path;
    for (const auto& [offset, bytes] : planted) {
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset),
                  static_cast<ssize_t>(bytes.size()));
    }
    ::close(fd);
}

std::string read_at(const std::string& path, Offset offset, std::size_t count) {
    std::string bytes(count, '\0');
    int fd = ::open(path.c_str(), O_RDONLY);
    ssize_t got = ::pread(fd, bytes.data(), count, offset);
    ::close(fd);
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}

Offset size_of(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

std::string opened_message(Offset size) {
    return "File opened in place, filesize= " + std::to_string(size) + " bytes";
}

Session open_in_place(const std::string& path, Offset size) {
    Session s = Session::fenk({path});
    EXPECT_TRUE(wait_message(s, opened_message(size)));
    return s;
}

// Waits for a prompt or question in the message field and the cursor where its answer goes.
testing::AssertionResult wait_asked(Session& s, const std::string& text, int answer_col) {
    return s.wait_until([&] {
        return message_text(s) == text && s.cursor() == std::pair{19, answer_col};
    });
}

// G or J (`key`), then `answer` typed once the prompt is up; waits for `message`.
testing::AssertionResult go(Session& s, const std::string& key, const std::string& answer,
                            const std::string& message) {
    s.send(key);
    bool sector = key == "g";
    auto asked = wait_asked(
        s, sector ? "Enter sector to goto:" : "Enter byte to jump to:", sector ? 36 : 37);
    if (!asked) return asked;
    s.send(answer + "\r");
    return wait_message(s, message);
}

testing::AssertionResult jump(Session& s, Offset offset) {
    return go(s, "j", std::to_string(offset), "At sector of requested byte");
}

// The hex digits the view shows for `count` bytes from `offset`, which must all lie in the
// sector shown.
std::string shown_hex(const Session& s, Offset offset, int count) {
    std::string digits;
    for (int k = 0; k < count; ++k) {
        auto within = static_cast<int>((offset + k) % 240);
        int c = within % 20;
        digits += s.text(3 + within / 20, 4 + 2 * c + c / 4, 2);
    }
    return digits;
}

// S and Return: a save back under the current name; waits for `message`.
testing::AssertionResult save_back(Session& s, const std::string& message = "File saved") {
    s.send("s");
    auto prompt = s.wait_until([&] {
        return message_text(s).rfind("Enter save-file, return for ", 0) == 0 &&
               s.cursor() == std::pair{17, 14};
    });
    if (!prompt) return prompt;
    s.send("\r");
    if (message.back() == '?') return wait_asked(s, message, 14 + int(message.size()) + 1);
    return wait_message(s, message);
}

// ---- Every size: the view, J, edits and a save back at the far ends ----

TEST(InPlace, SparseFilesOfEverySizeShowEditAndSaveTheirFarBytes) {
    struct Case {
        const char* name;
        bool on_tmpfs;
        Offset size;
    };
    const Case cases[] = {
        {"2^31", false, Offset{1} << 31},
        {"2^32 + 5", false, (Offset{1} << 32) + 5},
        {"16 TiB", true, 16 * TiB},
        {"1 PiB", true, PiB},
        {"2^53, the largest", true, Offset{1} << 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir disk;
        ShmDir shm;
        std::string path = c.on_tmpfs ? shm.file("f") : disk.file("f");
        // Past 2^31, across 2^32, and the image's last two bytes.
        std::vector<Offset> places = {(Offset{1} << 31) + 21, (Offset{1} << 32) - 1, c.size - 2};
        std::erase_if(places, [&](Offset p) { return p + 2 > c.size - 2 && p != c.size - 2; });
        std::vector<std::pair<Offset, std::string>> planted;
        for (Offset p : places) planted.push_back({p, "\x12\x34"});
        make_sparse(path, c.size, planted);

        Session s = open_in_place(path, c.size);
        for (Offset p : places) {
            ASSERT_TRUE(jump(s, p));
            EXPECT_EQ(shown_hex(s, p, 2), "1234") << p;
            ASSERT_TRUE(hex_edit_here(s, "AB"));
        }
        ASSERT_TRUE(save_back(s));
        for (Offset p : places) EXPECT_EQ(read_at(path, p, 2), "\xAB\x34") << p;
        EXPECT_EQ(size_of(path), c.size);

        // Both counters fit on the status line at the last sector.
        s.send("\x1b[C");
        ASSERT_TRUE(wait_message(s, "At end of data"));
        Offset last = c.size / 240;
        std::string row = s.row_text(16);
        std::string sector = "Sector: " + std::to_string(last + 1) + "/" + std::to_string(last + 1);
        std::string offset = "Offset: " + std::to_string(last * 240) + "/" + std::to_string(c.size);
        EXPECT_NE(row.find(sector + " "), std::string::npos) << row;
        EXPECT_NE(row.find(offset), std::string::npos) << row;
        EXPECT_LE(row.find_last_not_of(' ') + 1, 80u) << row;
        s.send("q");
        EXPECT_TRUE(s.wait_exit_status(0));
    }
}

// A file larger than the largest image is refused with a message that names the limit.
TEST(InPlace, FileLargerThanTheLargestImageIsRefused) {
    ShmDir shm;
    std::string path = shm.file("f");
    make_sparse(path, (Offset{1} << 53) + 1);
    SessionOptions options;
    options.working_dir = shm.path();  // a short name, so that the whole message fits
    Session s = Session::fenk({"f"}, options);
    EXPECT_TRUE(wait_message(s, "File f is too large (9007199254740992 bytes at most)"));
    EXPECT_TRUE(s.transcript_contains("\a"));
}

// G and J take every sector and offset of the image, in decimal, $hex and 0x; past the
// image, or past 64 bits, they answer that the number is out of range.
TEST(InPlace, GotoAndJumpReachEveryPlaceAndRefuseTheRest) {
    ShmDir shm;
    std::string path = shm.file("f");
    make_sparse(path, PiB + 5, {{PiB + 4, "\x77"}});
    Session s = open_in_place(path, PiB + 5);
    const Offset last_sector = (PiB + 5) / 240;  // 0-based
    struct Case {
        std::string key, answer, message;
        Offset offset;  // the counter's offset afterwards; -1 where nothing moves
    };
    const Case cases[] = {
        {"g", std::to_string(last_sector + 1), "At requested sector", last_sector * 240},
        {"g", std::to_string(last_sector + 2), "Sector out of range", -1},
        {"g", "1", "At requested sector", 0},
        {"j", std::to_string(PiB + 4), "At sector of requested byte", PiB + 4},
        {"j", "$4000000000000", "At sector of requested byte", PiB},
        {"j", "0x4000000000005", "At sector of requested byte", PiB + 5},
        {"j", std::to_string(PiB + 6), "Byte out of range", -1},
        {"j", "9223372036854775807", "Byte out of range", -1},
        {"j", "9223372036854775808", "Byte out of range", -1},
        {"g", "99999999999999999999999", "Sector out of range", -1},
        {"j", "$ffffffffffffffffffff", "Byte out of range", -1},
    };
    Offset at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " " + c.answer);
        ASSERT_TRUE(go(s, c.key, c.answer, c.message));
        if (c.offset >= 0) at = c.offset;
        std::string counter = "Offset: " + std::to_string(at) + "/" + std::to_string(PiB + 5);
        EXPECT_NE(s.row_text(16).find(counter), std::string::npos) << s.row_text(16);
    }
    ASSERT_TRUE(jump(s, PiB + 4));
    EXPECT_EQ(shown_hex(s, PiB + 4, 2), "77##");
}

// ---- Changes behind the editor's back, the old bytes and exact undo ----

// Writes `bytes` at `offset` of `path` and gives the file back its modification time, so
// that only its bytes tell of the change.
void overwrite_keeping_time(const std::string& path, Offset offset, const std::string& bytes) {
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The file's byte under an edit changes, its status does not: the save finds the byte the
// user saw gone and asks; U brings back exactly what the user saw, not the new byte.
TEST(InPlace, SaveBackChecksTheSeenBytesAndUndoIsExact) {
    TempDir dir;
    std::string path = dir.file("f");
    const Offset size = (Offset{1} << 32) + 100;
    const Offset at = (Offset{1} << 32) + 50;  // an offset of more than 32 bits to undo
    make_sparse(path, size, {{at, "P"}});
    Session s = open_in_place(path, size);
    ASSERT_TRUE(jump(s, at));
    ASSERT_TRUE(hex_edit_here(s, "41"));
    overwrite_keeping_time(path, at, "Q");
    s.send("\x0c");
    ASSERT_TRUE(wait_message(s, "Waiting for command"));
    EXPECT_EQ(shown_hex(s, at, 1), "41") << "the edit stays laid over the file";

    ASSERT_TRUE(save_back(s, "File changed on disk, Ok to save?"));
    s.send("n");
    ASSERT_TRUE(wait_message(s, "Returning to command mode"));
    EXPECT_EQ(read_at(path, at, 1), "Q");

    s.send("u");
    ASSERT_TRUE(wait_message(s, "Undo!"));
    EXPECT_EQ(shown_hex(s, at, 1), "50");
    // The image is unchanged now, but the file is not what the user saw: writing the seen
    // byte back is still a question.
    ASSERT_TRUE(hex_edit_here(s, "50"));
    ASSERT_TRUE(save_back(s, "File changed on disk, Ok to save?"));
    s.send("y");
    ASSERT_TRUE(wait_message(s, "File saved"));
    EXPECT_EQ(read_at(path, at, 1), "P");
    EXPECT_EQ(size_of(path), size);
}

// Rewritten, grown, shrunk and replaced while open: the view follows the file at each
// repaint, a shrink is told and keeps the edits, and a save over a changed file asks.
TEST(InPlace, FileChangedBehindTheEditorsBackIsFollowedAndAskedAbout) {
    TempDir dir;
    std::string path = dir.file("f");
    const Offset base = Offset{1} << 31;
    make_sparse(path, base + 1000, {{base + 960, "abcd"}});
    Session s = open_in_place(path, base + 1000);
    ASSERT_TRUE(jump(s, base + 960));
    ASSERT_TRUE(hex_edit_here(s, "5A"));

    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, "WXYZ", 4, base + 960), 4);  // rewritten: the new bytes show
    ::close(fd);
    s.send("\x0c");
    ASSERT_TRUE(wait_message(s, "Waiting for command"));
    EXPECT_EQ(shown_hex(s, base + 960, 4), "5A58595A");

    ASSERT_EQ(::truncate(path.c_str(), base + 962), 0);  // shrunk inside the sector shown
    std::size_t mark = s.transcript_size();
    s.send("\x0c");
    ASSERT_TRUE(s.wait_until([&] {
        return s.transcript_contains("File changed on disk, filesize now 2147484610 bytes", mark) &&
               message_text(s) == "Waiting for command";
    }));
    EXPECT_EQ(shown_hex(s, base + 960, 4), "5A58####");
    EXPECT_NE(s.row_text(16).find("/2147484610"), std::string::npos) << s.row_text(16);

    ASSERT_EQ(::truncate(path.c_str(), base + 2000), 0);  // grown
    mark = s.transcript_size();
    s.send("\x0c");
    ASSERT_TRUE(s.wait_until([&] {
        return s.transcript_contains("File changed on disk, filesize now 2147485648 bytes", mark) &&
               message_text(s) == "Waiting for command";
    }));
    EXPECT_EQ(shown_hex(s, base + 960, 4), "5A580000");

    ASSERT_TRUE(save_back(s, "File changed on disk, Ok to save?"));
    s.send("y");
    ASSERT_TRUE(wait_message(s, "File saved"));
    EXPECT_EQ(read_at(path, base + 960, 4), std::string("ZX\0\0", 4));
    EXPECT_EQ(size_of(path), base + 2000);

    // Replaced by another file under the same name: the save asks, then writes the image.
    TempDir other;
    make_sparse(other.file("g"), 10);
    ASSERT_EQ(::rename(other.file("g").c_str(), dir.file("g").c_str()), 0);
    ASSERT_EQ(::rename(dir.file("g").c_str(), path.c_str()), 0);
    ASSERT_TRUE(hex_edit_here(s, "61"));
    ASSERT_TRUE(save_back(s, "File changed on disk, Ok to save?"));
    s.send("y");
    ASSERT_TRUE(wait_message(s, "File saved"));
    EXPECT_EQ(size_of(path), base + 2000);
    EXPECT_EQ(read_at(path, base + 960, 2), "Za");  // the cursor had moved on to 961
}

// ---- Saving to another name ----

// Another name gets a whole copy, holes kept as holes, through a new file renamed over it;
// it is the image's file from then on. A symbolic link to it is the same file: a save back.
TEST(InPlace, AnotherNameGetsAWholeSparseCopyAndALinkIsASaveBack) {
    TempDir dir;
    const Offset size = (Offset{1} << 32) + 5;
    make_sparse(dir.file("f"), size, {{0, "head"}, {size - 4, "tail"}});
    dir.write_file("copy", "old contents");
    Session s = open_in_place(dir.file("f"), size);
    ASSERT_TRUE(hex_edit_here(s, "48"));
    s.send("s");
    ASSERT_TRUE(s.wait_until([&] { return s.cursor() == std::pair{17, 14}; }));
    s.send(dir.file("copy") + "\r");
    ASSERT_TRUE(wait_message(s, "File saved"));
    const std::string copy = dir.file("copy");
    EXPECT_EQ(size_of(copy), size);
    EXPECT_EQ(read_at(copy, 0, 4), "Head");
    EXPECT_EQ(read_at(copy, size - 4, 4), "tail");
    EXPECT_EQ(read_at(dir.file("f"), 0, 4), "head") << "the original is left alone";
    struct stat status;
    ASSERT_EQ(::stat(copy.c_str(), &status), 0);
    EXPECT_LT(status.st_blocks * 512, Offset{1} << 20) << "the holes stay holes";
    EXPECT_EQ(s.text(17, 14, static_cast<int>(copy.size())), copy);

    ASSERT_EQ(::symlink(copy.c_str(), dir.file("link").c_str()), 0);
    ASSERT_TRUE(hex_edit_here(s, "4A"));
    s.send("s");
    ASSERT_TRUE(s.wait_until([&] { return s.cursor() == std::pair{17, 14}; }));
    s.send(dir.file("link") + "\r");
    ASSERT_TRUE(wait_message(s, "File saved"));
    struct stat after;
    ASSERT_EQ(::stat(copy.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, status.st_ino) << "written in place, not replaced";
    EXPECT_EQ(read_at(copy, 0, 4), "HJad");
}

// ---- The emergency file ----

// On a terminating signal the edits of an image opened in place go to NAME.save as a hex
// dump, which `xxd -r NAME.save NAME` applies; the standard-error line says how.
TEST(InPlace, EmergencyHexDumpIsAppliedByXxd) {
    TempDir dir;
    const Offset size = (Offset{1} << 32) + 5;
    std::string path = dir.file("f");
    make_sparse(path, size, {{size - 1, "z"}});
    Session s = open_in_place(path, size);
    ASSERT_TRUE(jump(s, (Offset{1} << 32) - 1));
    ASSERT_TRUE(hex_edit_here(s, "6162"));
    ASSERT_TRUE(jump(s, size - 1));
    ASSERT_TRUE(hex_edit_here(s, "63"));
    s.signal(SIGTERM);
    s.wait_exit();
    EXPECT_TRUE(s.transcript_contains("xxd -r " + path + ".save " + path)) << s.dump();
    std::string command = "xxd -r " + path + ".save " + path;
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_at(path, (Offset{1} << 32) - 1, 2), "ab");
    EXPECT_EQ(read_at(path, size - 1, 1), "c");
    EXPECT_EQ(size_of(path), size);
}

// ---- Block devices ----

// A loop device over a file of 64 MiB; the test skips where loop devices cannot be had.
class LoopDevice {
  public:
    LoopDevice(const std::string& backing, bool read_only) {
        std::string command =
            std::string("losetup -f --show ") + (read_only ? "-r " : "") + backing + " 2>/dev/null";
        std::FILE* out = ::popen(command.c_str(), "r");
        char line[64] = {};
        if (out && std::fgets(line, sizeof line, out)) name_ = line;
        if (out) ::pclose(out);
        if (!name_.empty() && name_.back() == '\n') name_.pop_back();
    }
    ~LoopDevice() {
        if (!name_.empty()) std::system(("losetup -d " + name_).c_str());
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    const std::string& name() const { return name_; }

  private:
    std::string name_;
};

constexpr Offset DEVICE_BYTES = Offset{64} << 20;

TEST(InPlace, BlockDeviceIsEditedAndSavedInPlaceAndRefusedWhileInUse) {
    TempDir dir;
    std::string backing = dir.file("disk.img");
    make_sparse(backing, DEVICE_BYTES, {{510, "\x55\xAA"}});
    LoopDevice loop(backing, false);
    if (loop.name().empty()) GTEST_SKIP() << "losetup refused: no loop device can be had here";
    Session s = open_in_place(loop.name(), DEVICE_BYTES);
    ASSERT_TRUE(jump(s, 510));
    EXPECT_EQ(shown_hex(s, 510, 2), "55AA");
    ASSERT_TRUE(hex_edit_here(s, "EB"));

    // Held exclusively by another program (as a mounted device is): refused, nothing lost.
    int held = ::open(loop.name().c_str(), O_RDONLY | O_EXCL);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(save_back(s, "Cannot write " + loop.name() + ": the device is mounted or in use"));
    ::close(held);

    ASSERT_TRUE(save_back(s, "File saved; run partprobe to re-read the partition table"));
    EXPECT_EQ(read_at(backing, 510, 2), "\xEB\xAA");
    ASSERT_TRUE(jump(s, 1000000));
    ASSERT_TRUE(hex_edit_here(s, "77"));
    ASSERT_TRUE(save_back(s, "File saved"));
    EXPECT_EQ(read_at(backing, 1000000, 1), "\x77");
    EXPECT_EQ(size_of(backing), DEVICE_BYTES);
}

TEST(InPlace, ReadOnlyBlockDeviceIsRefusedForWriting) {
    TempDir dir;
    std::string backing = dir.file("disk.img");
    make_sparse(backing, DEVICE_BYTES);
    LoopDevice loop(backing, true);
    if (loop.name().empty()) GTEST_SKIP() << "losetup refused: no loop device can be had here";
    Session s = open_in_place(loop.name(), DEVICE_BYTES);
    ASSERT_TRUE(hex_edit_here(s, "11"));
    ASSERT_TRUE(save_back(s, "Cannot write " + loop.name() + ": the device is read-only"));
    EXPECT_EQ(read_at(backing, 0, 1), std::string(1, '\0'));
    ASSERT_TRUE(still_modified(s));
}

// Mounted for real: the exclusive open for writing is refused by the kernel.
TEST(InPlace, MountedBlockDeviceIsRefusedForWriting) {
    TempDir dir;
    std::string backing = dir.file("disk.img");
    make_sparse(backing, DEVICE_BYTES);
    if (std::system(("mkfs.ext4 -q " + backing + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "mkfs.ext4 cannot be run here";
    }
    LoopDevice loop(backing, false);
    if (loop.name().empty()) GTEST_SKIP() << "losetup refused: no loop device can be had here";
    std::string mount_point = dir.file("mnt");
    ASSERT_EQ(::mkdir(mount_point.c_str(), 0700), 0);
    // Unmounted on every way out, before the loop device is freed.
    struct Mounted {
        std::string point;
        bool done = false;
        ~Mounted() {
            if (done) std::system(("umount " + point).c_str());
        }
    } mounted{mount_point};
    if (std::system(("mount " + loop.name() + " " + mount_point + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "mount refused: a device cannot be mounted here";
    }
    mounted.done = true;
    std::string before = read_at(backing, 1024, 4);  // the superblock's count of inodes
    {
        Session s = open_in_place(loop.name(), DEVICE_BYTES);
        ASSERT_TRUE(jump(s, 1024));
        ASSERT_TRUE(hex_edit_here(s, "7F7F7F7F"));
        ASSERT_TRUE(
            save_back(s, "Cannot write " + loop.name() + ": the device is mounted or in use"));
        ASSERT_TRUE(still_modified(s));
    }
    EXPECT_EQ(std::system(("umount " + mount_point).c_str()), 0);
    mounted.done = false;
    EXPECT_EQ(read_at(backing, 1024, 4), before);
}

// ---- Files that report no size, and files that are refused unopened ----

// A FIFO is refused without being opened: a writer waiting for a reader is never let in.
TEST(InPlace, FifoIsRefusedWithoutBeingOpened) {
    TempDir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    pid_t writer = ::fork();
    if (writer == 0) {
        int fd = ::open(fifo.c_str(), O_WRONLY);  // blocks until a reader opens the FIFO
        ::_exit(fd >= 0 ? 0 : 1);
    }
    Session s = Session::fenk({fifo});
    EXPECT_TRUE(wait_message(s, "Cannot open file " + fifo + ": not a regular file"));
    int status = 0;
    EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the editor opened the FIFO";
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer go
    ::waitpid(writer, &status, 0);
    ::close(reader);
}

// A file whose status says 0 bytes is read to its end; one that goes on past the bound is
// refused with the reason, and the image before stays.
TEST(InPlace, FileThatReportsNoSizeIsReadToItsEndOrRefused) {
    SessionOptions options;
    options.working_dir = "/proc/self";  // short names, so that the whole message fits
    Session s = Session::fenk({"status"}, options);
    ASSERT_TRUE(s.wait_until([&] {
        std::string m = message_text(s);
        return m.rfind("Image loaded, filesize= ", 0) == 0 &&
               m != "Image loaded, filesize= 0 bytes";
    }));
    EXPECT_EQ(s.text(3, 55, 5), "Name:");
    s.send("l");
    ASSERT_TRUE(s.wait_until([&] {
        return message_text(s) == "Enter complete path to file" && s.cursor() == std::pair{17, 14};
    }));
    s.send("pagemap\r");
    ASSERT_TRUE(wait_message(s, "File pagemap reports no size and holds more than 16777216 bytes"));
    EXPECT_EQ(s.text(3, 55, 5), "Name:");
    EXPECT_EQ(s.text(17, 14, 7), "status ");
}

// ---- Search ----

// Forward and backward over an image opened in place, across the borders of what one read
// brings in, past 2^31 and across 2^32.
TEST(InPlace, SearchFindsMatchesAcrossReadBordersAndPast4GiB) {
    TempDir dir;
    const Offset two = Offset{1} << 31;
    const Offset four = Offset{1} << 32;
    const Offset size = four + 5;
    const Offset near = two + 1 + (Offset{1} << 20) - 3;  // across the first read's end
    make_sparse(dir.file("f"), size, {{near, "NEEDLE"}, {four - 3, "NEEDLE"}});
    Session s = open_in_place(dir.file("f"), size);
    ASSERT_TRUE(jump(s, two));
    auto search = [&](const std::string& key, const std::string& message) {
        s.send(key);
        if (key != "c") {
            EXPECT_TRUE(wait_asked(s, "Enter string to locate ($num for hex):", 53));
            s.send("NEEDLE\r");
        }
        return wait_message(s, message);
    };
    auto at = [&](Offset offset) {
        return s.row_text(16).find("Offset: " + std::to_string(offset) + "/") != std::string::npos;
    };
    ASSERT_TRUE(search(">", "String found"));
    EXPECT_TRUE(at(near)) << s.row_text(16);
    ASSERT_TRUE(jump(s, four - (Offset{8} << 20)));
    ASSERT_TRUE(search("c", "String found"));
    EXPECT_TRUE(at(four - 3)) << s.row_text(16);
    ASSERT_TRUE(search("c", "String not found"));
    ASSERT_TRUE(jump(s, size - 1));
    ASSERT_TRUE(search("<", "String found"));
    EXPECT_TRUE(at(four - 3)) << s.row_text(16);
    ASSERT_TRUE(jump(s, near + (Offset{5} << 20)));
    ASSERT_TRUE(search("c", "String found"));
    EXPECT_TRUE(at(near)) << s.row_text(16);
}

}  // namespace
}  // namespace fenk_test
