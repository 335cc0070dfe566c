// Searching an image opened in place, on the real binary: matches where the chunks of the scan
// meet, past 2^31 and 2^32, over unsaved edits, each compared with the same search over the same
// bytes held whole; then the long search of a huge sparse file: its progress, Ctrl-C, type-ahead,
// a window-size change and a terminating signal during it; and the long save to another name,
// stopped or failing for want of space.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editor_session.h"

namespace fenk_test {
namespace {

using Offset = std::int64_t;

constexpr Offset CHUNK = Offset{1} << 20;     // the scan's read size
constexpr Offset IN_PLACE = Offset{1} << 31;  // the smallest file opened in place
const std::string FOUND = "String found";
const std::string NOT_FOUND = "String not found";
const std::string PROMPT = "Enter string to locate ($num for hex):";

// A sparse file of `size` bytes with `bytes` written at each offset given.
std::string sparse_file(const std::string& path, Offset size,
                        const std::vector<std::pair<Offset, std::string>>& plants) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(::ftruncate(fd, size), 0);
    for (const auto& [at, bytes] : plants)
        EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return path;
}

std::string loaded_message(Offset size, bool in_place) {
    return (in_place ? "File opened in place, filesize= " : "Image loaded, filesize= ") +
           std::to_string(size) + " bytes";
}

Session open_file(const std::string& path, Offset size, bool in_place,
                  SessionOptions options = {}) {
    Session s = Session::fenk({path}, std::move(options));
    EXPECT_TRUE(s.wait_until([&] {
        return message_text(s).starts_with(loaded_message(size, in_place));
    })) << s.dump();
    return s;
}

// The offset the status line shows for the current position.
Offset shown_offset(const Session& s) {
    const std::string row = s.row_text(16);
    const std::size_t at = row.find("Offset: ");
    if (at == std::string::npos) return -1;
    return std::stoll(row.substr(at + 8));
}

void jump(Session& s, Offset offset) {
    s.send("j");
    ASSERT_TRUE(s.wait_until([&] { return message_text(s) == "Enter byte to jump to:"; }));
    s.send(std::to_string(offset) + "\r");
    ASSERT_TRUE(wait_message(s, "At sector of requested byte"));
}

// `key` (">" or "<" with `line` typed at the prompt, or "c"), then waits for the outcome: the
// message and the offset shown.
std::pair<std::string, Offset> search(Session& s, const std::string& key,
                                      const std::string& line = "") {
    const std::size_t mark = s.transcript_size();
    s.send(key);
    if (key != "c") {
        EXPECT_TRUE(s.wait_until([&] { return message_text(s) == PROMPT; }));
        s.send(line + "\r");
    }
    const bool done = s.wait_until(
        [&] {
            return s.transcript_contains(message_bytes(FOUND), mark) ||
                   s.transcript_contains(message_bytes(NOT_FOUND), mark);
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(done) << s.dump();
    EXPECT_TRUE(s.wait_until([&] { return s.cursor() == std::pair{19, 14}; }));
    return {message_text(s), shown_offset(s)};
}

// Every row of both panels, as a user sees the sector of the match with its highlight.
std::string panels(const Session& s) {
    std::string rows;
    for (int row = 3; row <= 14; ++row) {
        rows += s.row_text(row) + "|";
        for (int col = 1; col <= 80; ++col) rows += s.cell(row, col).bold ? 'B' : '.';
        rows += "\n";
    }
    return rows;
}

// A 5-byte pattern planted once at every offset from a chunk boundary minus its length to the
// boundary plus one, each at its own boundary, and in the first bytes. The same bytes lie at the
// start of a file held whole: every search, forward and backward, must give the same matches,
// screens and messages in both.
TEST(InPlaceSearch, MatchesWhereChunksMeetAreThoseOfTheImageHeldWhole) {
    TempDir dir;
    const std::string pattern = "\x11\x22\x33\x44\x55";
    const auto length = static_cast<Offset>(pattern.size());
    const Offset shared = 12 * CHUNK;
    std::vector<std::pair<Offset, std::string>> plants{{0, pattern}};
    for (Offset j = 0; j <= length + 1; ++j)
        plants.emplace_back((j + 2) * CHUNK - length + j, pattern);
    const std::string whole = sparse_file(dir.file("whole.bin"), shared, plants);
    const std::string big = sparse_file(dir.file("big.bin"), IN_PLACE + 5, plants);
    Session held = open_file(whole, shared, false);
    Session in_place = open_file(big, IN_PLACE + 5, true);

    std::vector<Offset> expected;
    for (const auto& plant : plants) expected.push_back(plant.first);
    std::sort(expected.begin(), expected.end());
    auto both = [&](const std::string& key, const std::string& line, Offset want) {
        SCOPED_TRACE(key + " expecting " + std::to_string(want));
        auto a = search(held, key, line);
        auto b = search(in_place, key, line);
        EXPECT_EQ(a.first, FOUND);
        EXPECT_EQ(a, b);
        EXPECT_EQ(b.second, want);
        EXPECT_EQ(panels(held), panels(in_place));
    };
    // Forward from 0 skips the match at 0, as a forward search never matches at the cursor.
    both(">", "$1122334455", expected[1]);
    for (std::size_t i = 2; i < expected.size(); ++i) both("c", "", expected[i]);
    // Backward from the last shared match down to the first byte.
    both("<", "$1122334455", expected[expected.size() - 2]);
    for (std::size_t i = expected.size() - 2; i-- > 0;) both("c", "", expected[i]);
    auto a = search(held, "c");
    auto b = search(in_place, "c");
    EXPECT_EQ(a.first, NOT_FOUND);
    EXPECT_EQ(b, a);
}

// Matches that straddle 2^31 and end at the last byte of a file past 2^32, found from either side.
TEST(InPlaceSearch, FindsMatchesAcross2To31AndAtTheEndPast2To32) {
    TempDir dir;
    const Offset size = (Offset{1} << 32) + 5;
    const std::string path =
        sparse_file(dir.file("big.bin"), size, {{IN_PLACE - 2, "WXYZ"}, {size - 4, "WXYZ"}});
    Session s = open_file(path, size, true);
    jump(s, IN_PLACE - 100);
    EXPECT_EQ(search(s, ">", "WXYZ"), std::make_pair(FOUND, IN_PLACE - 2));
    jump(s, size - 100);
    EXPECT_EQ(search(s, ">", "WXYZ"), std::make_pair(FOUND, size - 4));
    EXPECT_EQ(search(s, "c").first, NOT_FOUND);
    jump(s, size - 1);
    EXPECT_EQ(search(s, "<", "WXYZ"), std::make_pair(FOUND, size - 4));
    jump(s, IN_PLACE + 100);
    EXPECT_EQ(search(s, "<", "WXYZ"), std::make_pair(FOUND, IN_PLACE - 2));
}

// Unsaved edits are searched, not the file under them: a pattern made only by an edit is found,
// and one that the edit broke is not.
TEST(InPlaceSearch, SearchesTheUnsavedEditsNotTheFileUnderThem) {
    TempDir dir;
    const Offset size = IN_PLACE + 10;
    const Offset at = IN_PLACE - CHUNK - 1;  // the edit's byte ends a chunk
    const std::string path = sparse_file(dir.file("big.bin"), size, {{at - 3, "WXYZ"}});
    Session s = open_file(path, size, true);
    jump(s, at);
    ASSERT_TRUE(hex_edit_here(s, "41"));  // WXYZ becomes WXYA
    jump(s, at - 1000);
    EXPECT_EQ(search(s, ">", "WXYA"), std::make_pair(FOUND, at - 3));
    jump(s, at - 1000);
    EXPECT_EQ(search(s, ">", "WXYZ").first, NOT_FOUND);
    jump(s, at + 1000);
    EXPECT_EQ(search(s, "<", "WXYA"), std::make_pair(FOUND, at - 3));
    jump(s, at + 1000);
    EXPECT_EQ(search(s, "<", "WXYZ").first, NOT_FOUND);
}

// A huge sparse file on tmpfs, where a search of its zeros runs for minutes.
class HugeFile {
  public:
    HugeFile() : path_("/dev/shm/fenk-search-" + std::to_string(::getpid())) {
        sparse_file(path_, SIZE, {});
    }
    // The emergency copy too, which a test that fails half way may leave.
    ~HugeFile() {
        ::unlink(path_.c_str());
        ::unlink((path_ + ".save").c_str());
    }
    const std::string& path() const { return path_; }
    static constexpr Offset SIZE = Offset{1} << 50;

  private:
    std::string path_;
};

bool progress_shown(const Session& s, const std::string& word) {
    const std::string text = message_text(s);
    return text.starts_with(word + " ") && text.ends_with("%  Ctrl-C stops") &&
           s.cell(19, 14).blink;
}

// Starts a forward search for an absent pattern and waits for its progress.
void start_long_search(Session& s) {
    s.send(">");
    ASSERT_TRUE(s.wait_until([&] { return message_text(s) == PROMPT; }));
    s.send("$0102030405060708\r");
    ASSERT_TRUE(s.wait_until([&] { return progress_shown(s, "Searching forward"); })) << s.dump();
}

TEST(LongSearch, ShowsProgressAndCtrlCStopsItLeavingEverythingAsItWas) {
    HugeFile file;
    Session s = open_file(file.path(), HugeFile::SIZE, true);
    jump(s, 123456789);
    const std::string before = panels(s) + s.row_text(16);
    start_long_search(s);
    s.send("\x03");
    ASSERT_TRUE(s.wait_until([&] { return message_text(s).starts_with("Search stopped"); }));
    EXPECT_EQ(panels(s) + s.row_text(16), before);
    EXPECT_EQ(s.cursor(), (std::pair{19, 14}));
    // C searches again from the same position; keys typed meanwhile run after the stop, in order.
    s.send("c");
    ASSERT_TRUE(s.wait_until([&] { return progress_shown(s, "Searching forward"); }));
    s.send("\x03j");
    ASSERT_TRUE(s.wait_until([&] { return message_text(s) == "Enter byte to jump to:"; }));
    s.send("7\r");
    ASSERT_TRUE(wait_message(s, "At sector of requested byte"));
    EXPECT_EQ(shown_offset(s), 7);
}

TEST(LongSearch, AWindowSizeChangeRepaintsAndShowsTheProgressAgain) {
    HugeFile file;
    Session s = open_file(file.path(), HugeFile::SIZE, true);
    start_long_search(s);
    const std::size_t mark = s.transcript_size();
    s.resize(30, 100);
    ASSERT_TRUE(s.wait_until(
        [&] {
            return s.transcript_contains("\x1b[H\x1b[2J", mark) &&
                   progress_shown(s, "Searching forward") &&
                   s.row_text(16).find("Offset: 0") != std::string::npos;
        },
        std::chrono::milliseconds(2000)))
        << s.dump();
    s.send("\x03");
    ASSERT_TRUE(s.wait_until([&] { return message_text(s).starts_with("Search stopped"); }));
}

TEST(LongSearch, ATerminatingSignalDuringItWritesTheEdits) {
    HugeFile file;
    Session s = open_file(file.path(), HugeFile::SIZE, true);
    ASSERT_TRUE(hex_edit_here(s, "41"));
    start_long_search(s);
    s.signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit_status(128 + SIGTERM));
    EXPECT_TRUE(s.transcript_contains("SIGTERM received; unsaved edits written to")) << s.dump();
    const std::string copy = file.path() + ".save";
    EXPECT_NE(read_file(copy).find("41"), std::string::npos);
}

TEST(LongSearch, ALostTerminalDuringItEndsTheEditor) {
    HugeFile file;
    Session s = open_file(file.path(), HugeFile::SIZE, true);
    start_long_search(s);
    s.hang_up();
    EXPECT_TRUE(s.wait_exit_status(0)) << "exits instead of searching on";
}

// The names in a directory, sorted.
std::vector<std::string> names_in(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// S and `target` typed at its prompt; waits until the progress word has been written.
void start_save(Session& s, const std::string& target) {
    s.send("s");
    ASSERT_TRUE(s.wait_until([&] { return message_text(s).starts_with("Enter save-file"); }));
    const std::size_t mark = s.transcript_size();
    s.send(target + "\r");
    ASSERT_TRUE(s.wait_until([&] { return s.transcript_contains("SAVING", mark); })) << s.dump();
}

// An image opened in place whose first `data` bytes hold data (the rest is a hole), with one
// unsaved edit, in a directory of its own on tmpfs.
struct CopySource {
    explicit CopySource(Offset data) : dir("/dev/shm/fenk-copy-" + std::to_string(::getpid())) {
        ::mkdir(dir.c_str(), 0700);
        sparse_file(path(), IN_PLACE + 4096, {});
        int fd = ::open(path().c_str(), O_WRONLY);
        const std::string block(1 << 20, 'd');
        for (Offset at = 0; at < data; at += static_cast<Offset>(block.size()))
            EXPECT_EQ(::pwrite(fd, block.data(), block.size(), at),
                      static_cast<ssize_t>(block.size()));
        ::close(fd);
    }
    ~CopySource() {
        for (const std::string& name : names_in(dir)) ::unlink((dir + "/" + name).c_str());
        ::rmdir(dir.c_str());
    }
    std::string path() const { return dir + "/big.bin"; }
    // The editor on "big.bin", started in the directory, so that names stay short.
    Session open() const {
        SessionOptions options;
        options.working_dir = dir;
        return open_file("big.bin", IN_PLACE + 4096, true, options);
    }
    std::string dir;
};

// Ctrl-C during the copy: "Save stopped", the old target untouched and no other file left
// beside it, the edits still unsaved and the image still the file it was.
TEST(LongSave, CtrlCStopsASaveToAnotherNameAndLeavesTheTargetAsItWas) {
    CopySource source(Offset{1} << 30);
    sparse_file(source.dir + "/target.bin", 3, {{0, "old"}});
    Session s = source.open();
    ASSERT_TRUE(hex_edit_here(s, "41"));
    start_save(s, "target.bin");
    s.send("\x03");
    ASSERT_TRUE(wait_message(s, "Save stopped")) << s.dump();
    EXPECT_EQ(read_file(source.dir + "/target.bin"), "old");
    EXPECT_EQ(names_in(source.dir), (std::vector<std::string>{"big.bin", "target.bin"}));
    EXPECT_TRUE(still_modified(s));
    // A new name is not created either.
    start_save(s, "new.bin");
    s.send("\x03");
    ASSERT_TRUE(wait_message(s, "Save stopped"));
    EXPECT_EQ(names_in(source.dir), (std::vector<std::string>{"big.bin", "target.bin"}));
    // The image is still the file it was: S and Return offer its name.
    s.send("s");
    EXPECT_TRUE(
        s.wait_until([&] { return message_text(s) == "Enter save-file, return for big.bin"; }));
}

// A terminating signal during the copy abandons it as a stop does, and the edits go to the
// emergency copy as on any other terminating signal.
TEST(LongSave, ATerminatingSignalDuringTheCopyLeavesTheTargetAndWritesTheEdits) {
    CopySource source(Offset{1} << 30);
    sparse_file(source.dir + "/target.bin", 3, {{0, "old"}});
    Session s = source.open();
    ASSERT_TRUE(hex_edit_here(s, "41"));
    start_save(s, "target.bin");
    s.signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit_status(128 + SIGTERM));
    EXPECT_TRUE(s.transcript_contains("SIGTERM received; unsaved edits written to")) << s.dump();
    EXPECT_EQ(read_file(source.dir + "/target.bin"), "old");
    EXPECT_EQ(names_in(source.dir),
              (std::vector<std::string>{"big.bin", "big.bin.save", "target.bin"}));
}

// A target on a file system too small for the image: the save fails with the reason, and the
// target and the edits stay as they were.
TEST(LongSave, ASaveThatRunsOutOfSpaceLeavesTheTargetAsItWas) {
    CopySource source(Offset{4} << 20);
    const std::string small = source.dir + "/small";
    ::mkdir(small.c_str(), 0700);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
        ::rmdir(small.c_str());
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    sparse_file(small + "/target.bin", 3, {{0, "old"}});
    Session s = source.open();
    ASSERT_TRUE(hex_edit_here(s, "41"));
    start_save(s, "small/target.bin");
    EXPECT_TRUE(wait_message(s, "Cannot save file small/target.bin: No space left on device"));
    EXPECT_EQ(read_file(small + "/target.bin"), "old");
    EXPECT_EQ(names_in(small), (std::vector<std::string>{"target.bin"}));
    EXPECT_TRUE(still_modified(s));
    ::umount(small.c_str());
    ::rmdir(small.c_str());
}

}  // namespace
}  // namespace fenk_test
