// Files of 2^31 bytes and more, and block devices, opened in place: read on demand, edited,
// undone, searched and saved back byte for byte, at sizes up to 1 PiB (sparse files; those
// past what ext4 allows live on tmpfs in /dev/shm).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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
    return s.wait_until(
        [&] { return message_text(s) == text && s.cursor() == std::pair{19, answer_col}; });
}

// G or J (`key`), then `answer` typed once the prompt is up; waits for `message`.
testing::AssertionResult go(Session& s, const std::string& key, const std::string& answer,
                            const std::string& message) {
    s.send(key);
    bool sector = key == "g";
    auto asked = wait_asked(s, sector ? "Enter sector to goto:" : "Enter byte to jump to:",
                            sector ? 36 : 37);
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

}  // namespace
}  // namespace fenk_test
