// The in-place image in-process: bytes that cannot be read are neither shown as data nor
// edited, edits keep what the user saw, and the hex dump of the edits is what `xxd -r`
// reads. A directory stands in for a failing disk: reading it fails with a real error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "edit/edit_modes.h"
#include "image/image.h"
#include "image/state.h"
#include "image_fixture.h"
#include "screen/sector_view.h"

namespace fenk {
namespace {

// Makes the file at `path` (or directory) the image, opened in place with `size` bytes.
void open_as_image(const std::string& path, Offset size) {
    editor = EditorState{};
    InPlaceFile file;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    file.adopt(fd, false);
    image::install_in_place(std::move(file), size);
    editor.file_loaded = true;
    terminal::use_memory("");
}

struct TempFile {
    std::string path;
    explicit TempFile(const std::string& bytes) {
        char name[] = "/tmp/fenk-unit-XXXXXX";
        int fd = ::mkstemp(name);
        path = name;
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    ~TempFile() { ::unlink(path.c_str()); }
};

TEST(InPlaceImage, UnreadableBytesAreShownApartNamedAndNeverEdited) {
    open_as_image("/tmp", 1000);
    terminal::take_output();
    screen::draw_sector();
    std::string out = terminal::take_output();
    EXPECT_NE(out.find("???????? ????????"), std::string::npos);
    EXPECT_EQ(out.find("##"), std::string::npos) << "inside the image, not past its end";
    EXPECT_NE(out.find("Cannot read byte 0: Is a directory"), std::string::npos);
    EXPECT_NE(out.find('\a'), std::string::npos);

    std::uint8_t value = 1;
    EXPECT_FALSE(image::read_byte(5, value));
    terminal::use_memory("41\x1b\x1b");
    hex_edit();
    EXPECT_NE(terminal::take_output().find("Byte 0 cannot be read: left unchanged"),
              std::string::npos);
    EXPECT_TRUE(editor.in_place.edits().empty());
    EXPECT_EQ(editor.undo_journal.undo_newest, 0u);
}

TEST(InPlaceImage, EditsKeepTheSeenBytesAndAreLaidOverTheFile) {
    TempFile file(std::string(5000, 'a'));
    open_as_image(file.path, 5000);
    ASSERT_TRUE(image::overwrite(4095, 'x'));
    ASSERT_TRUE(image::overwrite(4096, 'y'));
    ASSERT_TRUE(image::overwrite(4095, 'z'));  // the seen byte stays the file's 'a'
    std::vector<std::uint8_t> bytes(4);
    std::vector<Cell> cells(4);
    image::read_window(4094, bytes, cells);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "azya");
    ASSERT_EQ(editor.in_place.edits().size(), 2u);
    auto first = editor.in_place.edits().at(0).edits();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].place, 4095);
    EXPECT_EQ(first[0].seen, 'a');
    EXPECT_EQ(first[0].now, 'z');

    // A bulk read lays the edits over too, and stops at the image's end.
    std::vector<std::uint8_t> bulk(8192);
    EXPECT_EQ(image::read_bulk(4000, bulk), 1000);
    EXPECT_EQ(bulk[95], 'z');
    EXPECT_EQ(bulk[96], 'y');
    EXPECT_EQ(bulk[97], 'a');
}

TEST(InPlaceImage, HexDumpOfTheEditsIsWhatXxdAppliesInPlace) {
    std::string original(10000, '.');
    TempFile file(original);
    open_as_image(file.path, 10000);
    std::string expected = original;
    // Runs of 1, 17 (longer than a line) and 2 across a block border, and a lone last byte.
    std::vector<std::pair<Offset, std::string>> edits = {
        {0, "A"}, {100, "BBBBBBBBBBBBBBBBB"}, {4095, "CD"}, {9999, "E"}};
    for (const auto& [at, text] : edits) {
        for (std::size_t k = 0; k < text.size(); ++k) {
            ASSERT_TRUE(
                image::overwrite(at + static_cast<Offset>(k), static_cast<std::uint8_t>(text[k])));
            expected[static_cast<std::size_t>(at) + k] = text[k];
        }
    }
    TempFile dump("");
    int fd = ::open(dump.path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_TRUE(write_edits_as_hex_dump(editor.in_place, fd));
    ::close(fd);
    std::string command = "xxd -r " + dump.path + " " + file.path;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    std::string after(10001, '\0');
    after.resize(std::fread(after.data(), 1, after.size(), in));
    std::fclose(in);
    EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace fenk
