// The emergency copy: where it goes and how privately it is written. The copy is created
// 0600 and widened at most to what the file allowed when the editor opened it, so that
// it never shows the file's bytes to anyone the file did not. Beside the file first; when
// every name there is taken or the directory refuses it, a private file in the home
// directory, then in the temporary directory. What the copy holds is written by one call,
// write_image_contents(), on the copy's open descriptor.
#include "image/emergency.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/file_io.h"
#include "image/state.h"

namespace fenk {
namespace {

constexpr int NAMES_BESIDE = 1000;  // NAME.save, then NAME.save.1 to NAME.save.999
// The name written, valid until the next call: a directory of up to PATH_MAX bytes and
// a file name built on file_name.
std::array<char, PATH_MAX + NAME_BYTES + 32> copy_name;

// Gives the copy the file's group when the user may (a member of it, or root), and then
// the file's read bits for group and others; with another group the copy stays 0600,
// since that group's members may not have been allowed to read the file.
void protect_like_file(int fd) {
    const FileAccess& file = editor.file_access;
    if (!file.known) return;
    if (::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(file.group)) != 0) return;
    struct stat status;
    if (::fstat(fd, &status) != 0 || status.st_gid != file.group) return;
    ::fchmod(fd, S_IRUSR | S_IWUSR | (file.mode & (S_IRGRP | S_IROTH)));
}

// Writes the contents to a copy just created, and closes it; a copy that could not be
// written whole is removed, so no partial copy is ever left.
bool fill_copy(int fd) {
    bool written = write_image_contents(fd);
    if (::close(fd) == 0 && written) return true;
    ::unlink(copy_name.data());
    return false;
}

// NAME.save, NAME.save.1, ... beside the file; false when all are taken, the directory
// refuses a new file, or the write fails.
bool copy_beside_file(const char* base) {
    for (int attempt = 0; attempt < NAMES_BESIDE; ++attempt) {
        if (attempt == 0) {
            std::snprintf(copy_name.data(), copy_name.size(), "%s.save", base);
        } else {
            std::snprintf(copy_name.data(), copy_name.size(), "%s.save.%d", base, attempt);
        }
        // O_EXCL: never an existing file, and never through a symbolic link.
        int fd = ::open(copy_name.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return false;
        protect_like_file(fd);
        return fill_copy(fd);
    }
    return false;
}

// A new file of mode 0600 in `directory`, named after the file with ".save." and six
// random characters: nobody else can have made the name beforehand.
bool copy_into(const char* directory, const char* base) {
    if (directory == nullptr || directory[0] != '/') return false;
    const char* slash = std::strrchr(base, '/');
    const char* file = slash ? slash + 1 : base;
    int length =
        std::snprintf(copy_name.data(), copy_name.size(), "%s/%s.save.XXXXXX", directory, file);
    if (length < 0 || static_cast<std::size_t>(length) >= copy_name.size()) return false;
    int fd = ::mkostemp(copy_name.data(), O_CLOEXEC);
    return fd >= 0 && fill_copy(fd);
}

}  // namespace

const char* save_emergency_copy() {
    const char* base = editor.file_name[0] ? editor.file_name.data() : "fenk";
    if (copy_beside_file(base) || copy_into(std::getenv("HOME"), base) ||
        copy_into(std::getenv("TMPDIR"), base) || copy_into("/tmp", base)) {
        return copy_name.data();
    }
    return nullptr;
}

}  // namespace fenk
