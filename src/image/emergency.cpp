// The emergency copy: where it goes and how privately it is written. What it holds is
// written by one call, write_image_contents(), on the copy's open descriptor.
#include "image/emergency.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "image/file_io.h"
#include "image/state.h"

namespace fenk {
namespace {

// Gives the emergency copy the permission bits of the file it copies, so that it is
// never more widely readable than that file; it keeps its 0600 when the file is gone.
void give_permissions_of(int fd, const char* original) {
    struct stat status;
    if (::stat(original, &status) == 0 && S_ISREG(status.st_mode)) {
        ::fchmod(fd, status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
    }
}

}  // namespace

const char* save_emergency_copy() {
    static std::array<char, NAME_BYTES + 16> name;
    const char* base = editor.file_name[0] ? editor.file_name.data() : "fenk";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (attempt == 0) {
            std::snprintf(name.data(), name.size(), "%s.save", base);
        } else {
            std::snprintf(name.data(), name.size(), "%s.save.%d", base, attempt);
        }
        // Private from the first byte: created 0600, widened at most to the file's own bits.
        int fd = ::open(name.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return nullptr;
        give_permissions_of(fd, base);
        bool written = write_image_contents(fd);
        if (::close(fd) == 0 && written) return name.data();
        ::unlink(name.data());
        return nullptr;
    }
    return nullptr;
}

}  // namespace fenk
