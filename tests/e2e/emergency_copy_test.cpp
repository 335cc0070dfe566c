// The emergency copy as a hostile neighbour would try it: the copy is no more readable
// than the file was when the editor opened it, whatever its name points at later; taken
// names and a closed directory send it to a private file in the home or temporary
// directory; and only when no place at all takes it do the edits count as lost (status 1,
// no partial copy anywhere). Groups and refused directories need an ordinary user, so
// those cases run the editor through setpriv under a uid of their own.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "editor_session.h"

namespace fenk_test {
namespace {

constexpr uid_t USER = 4242;        // the editing user
constexpr gid_t OWN_GROUP = 1234;   // the user's own group
constexpr gid_t FILE_GROUP = 5555;  // the file's group

const char* setpriv_path() {
    for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return nullptr;
}

// Every directory on the way to the binary must let another user through.
bool reachable_by_others(std::filesystem::path path) {
    for (path = path.parent_path(); !path.empty() && path != path.root_path();
         path = path.parent_path()) {
        struct stat status {};
        if (stat(path.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
    }
    return true;
}

// Why the editor cannot be run as another user here, or nullopt when it can.
std::optional<std::string> no_other_user() {
    if (geteuid() != 0) return "changing the user needs root";
    if (setpriv_path() == nullptr) return "setpriv is not installed";
    if (!reachable_by_others(FENK_BINARY)) return "the binary lies in a directory closed to others";
    return std::nullopt;
}

// Runs the editor on `path` as USER with OWN_GROUP, and FILE_GROUP as a supplementary group
// when `in_file_group`; waits for the load.
Session start_as_user(const std::string& path, std::size_t size, bool in_file_group,
                      SessionOptions options = {}) {
    Session s(
        {setpriv_path(), "--reuid=" + std::to_string(USER), "--regid=" + std::to_string(OWN_GROUP),
         in_file_group ? "--groups=" + std::to_string(FILE_GROUP) : "--clear-groups", FENK_BINARY,
         path},
        std::move(options));
    EXPECT_TRUE(wait_message(s, "Image loaded, filesize= " + std::to_string(size) + " bytes"));
    return s;
}

void give_to(const std::string& path, uid_t user, gid_t group, mode_t mode) {
    ASSERT_EQ(chown(path.c_str(), user, group), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// The line on standard error ends the transcript; the name of the copy it gives.
std::string copy_named(const Session& s, std::string_view cause) {
    const std::string lead = "fenk: " + std::string(cause) + "; unsaved edits written to ";
    const std::size_t at = s.transcript().rfind(lead);
    if (at == std::string::npos) return {};
    const std::size_t from = at + lead.size();
    return s.transcript().substr(from, s.transcript().find("\r\n", from) - from);
}

struct CopyProtection {
    const char* name;
    mode_t file_mode;
    bool in_file_group;
    gid_t copy_group;
    mode_t copy_mode;
};

// A file of another group: the copy gets that group and its read bits only when the user
// belongs to it; otherwise the user's own group and no bits beyond the owner's.
TEST(EmergencyCopy, IsNoMoreReadableThanTheFileWasForAnyGroup) {
    if (auto why = no_other_user()) GTEST_SKIP() << *why;
    const CopyProtection cases[] = {
        {"0600, member", 0600, true, FILE_GROUP, 0600},
        {"0640, member", 0640, true, FILE_GROUP, 0640},
        {"0644, member", 0644, true, FILE_GROUP, 0644},
        {"0600, not a member", 0600, false, OWN_GROUP, 0600},
        {"0640, not a member", 0640, false, OWN_GROUP, 0600},
        {"0644, not a member", 0644, false, OWN_GROUP, 0600},
    };
    for (const CopyProtection& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        give_to(dir.path(), USER, OWN_GROUP, 0755);
        const std::string path = dir.write_file("f.bin", "abc");
        give_to(path, USER, FILE_GROUP, c.file_mode);
        Session s = start_as_user(path, 3, c.in_file_group);
        ASSERT_TRUE(hex_edit_here(s));
        s.signal(SIGTERM);
        ASSERT_TRUE(s.wait_exit_status(128 + SIGTERM));
        struct stat status {};
        ASSERT_EQ(stat(dir.file("f.bin.save").c_str(), &status), 0) << s.dump();
        EXPECT_EQ(status.st_uid, USER);
        EXPECT_EQ(status.st_gid, c.copy_group);
        EXPECT_EQ(status.st_mode & 07777, c.copy_mode);
        EXPECT_EQ(read_file(dir.file("f.bin.save")), "zbc");
    }
}

// The protection is the file's as opened: a name replaced meanwhile by a link to a
// world-readable file lends the copy nothing.
TEST(EmergencyCopy, TakesTheProtectionTheFileHadWhenOpened) {
    TempDir dir;
    const std::string path = dir.write_file("secret", "abc");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const std::string open_file = dir.write_file("public", "xyz");
    ASSERT_EQ(chmod(open_file.c_str(), 0644), 0);
    Session s = Session::fenk({path});
    ASSERT_TRUE(wait_message(s, "Image loaded, filesize= 3 bytes"));
    ASSERT_TRUE(hex_edit_here(s));
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink(open_file.c_str(), path.c_str()), 0);
    s.signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit_status(128 + SIGTERM));
    struct stat status {};
    ASSERT_EQ(lstat(dir.file("secret.save").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, mode_t{0600});
    EXPECT_EQ(read_file(dir.file("secret.save")), "zbc");
    EXPECT_EQ(read_file(open_file), "xyz");
}

// All 1000 names beside the file taken (as files or as links a neighbour planted): the copy
// goes to a private file in the home directory, named after the file, and the line says so.
TEST(EmergencyCopy, WithEveryNameTakenGoesToTheHomeDirectory) {
    TempDir dir;
    const std::string home = dir.file("home");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    const std::string planted = dir.write_file("planted", "mine");
    dir.write_file("f.bin.save", "taken");
    for (int n = 1; n < 1000; ++n) {
        const std::string name = dir.file("f.bin.save." + std::to_string(n));
        ASSERT_EQ(symlink(planted.c_str(), name.c_str()), 0);
    }
    SessionOptions options;
    options.env_overrides = {"HOME=" + home};
    Session s = Session::fenk({dir.write_file("f.bin", "abc")}, options);
    ASSERT_TRUE(wait_message(s, "Image loaded, filesize= 3 bytes"));
    ASSERT_TRUE(hex_edit_here(s));
    s.signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit_status(128 + SIGTERM));
    const std::string copy = copy_named(s, "SIGTERM received");
    ASSERT_EQ(copy.rfind(home + "/f.bin.save.", 0), 0u) << s.dump();
    struct stat status {};
    ASSERT_EQ(stat(copy.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode_t{0600});
    EXPECT_EQ(read_file(copy), "zbc");
    EXPECT_EQ(read_file(planted), "mine");
    EXPECT_EQ(read_file(dir.file("f.bin.save")), "taken");
}

struct ClosedDirectory {
    const char* name;
    bool home_writable;
    bool tmpdir_writable;
    const char* copy_in;  // "home", "tmp" (the test's $TMPDIR) or "/tmp"
};

// The file's directory refuses new files to the user: the copy goes to the home directory,
// or, when that refuses too, to $TMPDIR, and when that refuses as well, to /tmp.
TEST(EmergencyCopy, FromAClosedDirectoryGoesHomeThenToTheTemporaryDirectory) {
    if (auto why = no_other_user()) GTEST_SKIP() << *why;
    for (ClosedDirectory c : {ClosedDirectory{"home open", true, true, "home"},
                              ClosedDirectory{"home closed", false, true, "tmp"},
                              ClosedDirectory{"both closed", false, false, "/tmp"}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        give_to(dir.path(), 0, 0, 0755);
        const std::string closed = dir.file("closed");
        ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
        const std::string path = dir.write_file("closed/f.bin", "abc");
        give_to(path, USER, OWN_GROUP, 0644);
        for (const char* sub : {"home", "tmp"}) {
            ASSERT_EQ(mkdir(dir.file(sub).c_str(), 0700), 0);
            bool writable = std::string(sub) == "tmp" ? c.tmpdir_writable : c.home_writable;
            give_to(dir.file(sub), writable ? USER : 0, OWN_GROUP, 0700);
        }
        SessionOptions options;
        options.env_overrides = {"HOME=" + dir.file("home"), "TMPDIR=" + dir.file("tmp")};
        Session s = start_as_user(path, 3, false, options);
        ASSERT_TRUE(hex_edit_here(s));
        s.signal(SIGTERM);
        ASSERT_TRUE(s.wait_exit_status(128 + SIGTERM));
        const std::string copy = copy_named(s, "SIGTERM received");
        const std::string place = c.copy_in[0] == '/' ? c.copy_in : dir.file(c.copy_in);
        ASSERT_EQ(copy.rfind(place + "/f.bin.save.", 0), 0u) << s.dump();
        struct RemovedAtEnd {
            std::string path;
            ~RemovedAtEnd() { ::unlink(path.c_str()); }
        } removed{copy};  // a copy in /tmp is not inside the test's directory
        struct stat status {};
        ASSERT_EQ(stat(copy.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, USER);
        EXPECT_EQ(status.st_mode & 07777, mode_t{0600});
        EXPECT_EQ(read_file(copy), "zbc");
    }
}

// No place can take the whole copy (a file-size limit below the image): the line says the
// edits could not be written, the status is 1 whichever way the editor ended, and no place
// keeps a partial copy.
TEST(EmergencyCopy, WhenNoPlaceTakesItNothingPartialIsLeftAndTheStatusIsOne) {
    struct Ending {
        const char* name;
        const char* cause;
        bool hang_up;
    };
    for (Ending ending : {Ending{"lost terminal", "input ended", true},
                          Ending{"SIGTERM", "SIGTERM received", false}}) {
        SCOPED_TRACE(ending.name);
        TempDir dir;
        for (const char* sub : {"home", "tmp"}) ASSERT_EQ(mkdir(dir.file(sub).c_str(), 0700), 0);
        const std::string image(500, 'a');
        SessionOptions options;
        options.file_size_limit = 100;  // part of the copy is written, then the write fails
        options.env_overrides = {"HOME=" + dir.file("home"), "TMPDIR=" + dir.file("tmp")};
        options.working_dir = dir.path();
        dir.write_file("f.bin", image);
        Session s = Session::fenk({"f.bin"}, options);
        ASSERT_TRUE(wait_message(s, "Image loaded, filesize= 500 bytes"));
        ASSERT_TRUE(hex_edit_here(s));
        if (ending.hang_up) {
            s.hang_up();
        } else {
            s.signal(SIGTERM);
        }
        ASSERT_TRUE(s.wait_exit_status(1));
        if (!ending.hang_up) {
            EXPECT_TRUE(s.transcript().ends_with(std::string("fenk: ") + ending.cause +
                                                 "; the unsaved edits could not be written\r\n"))
                << s.dump();
        }
        for (const char* sub : {".", "home", "tmp"}) {
            for (const auto& entry : std::filesystem::directory_iterator(dir.file(sub))) {
                EXPECT_EQ(entry.path().filename().string().find(".save"), std::string::npos)
                    << "partial copy " << entry.path();
            }
        }
        EXPECT_EQ(read_file(dir.file("f.bin")), image);
    }
}

}  // namespace
}  // namespace fenk_test
