// The editor as one job among others in a user's shell: it runs on the terminal's
// alternate screen where the terminal has one, so the shell's screen comes back after it,
// and Ctrl-Z stops it like any other full-screen program until fg brings it back.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor_session.h"

namespace fenk_test {
namespace {

using namespace std::chrono_literals;

const std::string ALTERNATE_ON = "\x1b[?1049h";
const std::string ALTERNATE_OFF = "\x1b[?1049l";
const std::string CLEAR = "\x1b[H\x1b[2J";

std::string trimmed(std::string row) {
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

// A shell prints a line, then runs the editor on a small file in its place.
Session start_after_shell_text(const TempDir& dir, const std::string& term) {
    dir.write_file("f.bin", "abc");
    SessionOptions options;
    options.term = term;
    options.working_dir = dir.path();
    Session s({"/bin/sh", "-c", "echo shell text; exec \"$0\" f.bin", FENK_BINARY}, options);
    EXPECT_TRUE(wait_message(s, "Image loaded, filesize= 3 bytes"));
    return s;
}

TEST(AlternateScreen, UnderXtermTheShellsScreenComesBackAfterQ) {
    TempDir dir;
    Session s = start_after_shell_text(dir, "xterm");
    EXPECT_FALSE(s.screen_contains("shell text"));
    // Entered before anything is drawn.
    EXPECT_LT(s.transcript().find(ALTERNATE_ON), s.transcript().find(CLEAR)) << s.dump();
    s.send("q");
    ASSERT_TRUE(s.wait_exit_status(0));
    EXPECT_GT(s.transcript().rfind(ALTERNATE_OFF), s.transcript().rfind(ALTERNATE_ON));
    EXPECT_EQ(trimmed(s.row_text(1)), "shell text") << s.dump();
    for (int row = 2; row <= screen_rows; ++row) EXPECT_EQ(trimmed(s.row_text(row)), "");
}

// A VT100 has no alternate screen: nothing of it is sent, and the exit clears the screen.
TEST(AlternateScreen, UnderVt100NothingOfItIsSent) {
    TempDir dir;
    Session s = start_after_shell_text(dir, "vt100");
    s.send("q");
    ASSERT_TRUE(s.wait_exit_status(0));
    for (const char* mode : {"\x1b[?1049", "\x1b[?1047", "\x1b[?47"}) {
        EXPECT_FALSE(s.transcript_contains(mode)) << mode;
    }
    EXPECT_EQ(trimmed(s.row_text(1)), "");
}

// ---- Ctrl-Z under a job-control shell ----

// The process ids of `parent`'s children.
std::vector<pid_t> children_of(pid_t parent) {
    std::ifstream file("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                       "/children");
    std::vector<pid_t> pids;
    for (pid_t pid; file >> pid;) pids.push_back(pid);
    return pids;
}

// The state letter of /proc/PID/stat: 'T' for stopped; 0 once the process is gone.
char process_state(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t end_of_name = stat.rfind(')');
    return end_of_name == std::string::npos || end_of_name + 2 >= stat.size()
               ? 0
               : stat[end_of_name + 2];
}

// Polls `condition` every millisecond until it holds or the budget is spent: a state in
// /proc sends no event to wait on.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + Session::default_timeout();
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::usleep(1000);
    }
    return true;
}

// An interactive bash, with job control, on the pty; the editor is started from it on a
// file with an unsaved edit, and its process id is returned in `editor`.
Session editor_under_bash(const TempDir& dir, pid_t& editor) {
    dir.write_file("f.bin", "abc");
    SessionOptions options;
    options.term = "xterm";
    options.working_dir = dir.path();
    options.env_overrides = {"PS1=prompt$ ", "HISTFILE=/dev/null"};
    Session s({"/bin/bash", "--norc", "--noprofile", "-i"}, options);
    EXPECT_TRUE(s.wait_for_screen_text("prompt$"));
    s.send("echo shell text; " + std::string(FENK_BINARY) + " f.bin\r");
    EXPECT_TRUE(wait_message(s, "Image loaded, filesize= 3 bytes"));
    EXPECT_TRUE(hex_edit_here(s, "41"));
    std::vector<pid_t> children = children_of(s.pid());
    EXPECT_EQ(children.size(), 1u);
    editor = children.empty() ? -1 : children[0];
    return s;
}

TEST(Suspend, CtrlZStopsTheEditorAndFgBringsItBackRepaintedInKeyMode) {
    TempDir dir;
    pid_t editor = -1;
    Session s = editor_under_bash(dir, editor);
    ASSERT_GT(editor, 0);
    const std::size_t before_stop = s.transcript_size();
    s.send("\x1a");
    ASSERT_TRUE(eventually([&] { return process_state(editor) == 'T'; })) << s.dump();
    // The shell has its screen back, and its prompt.
    ASSERT_TRUE(s.wait_for_screen_text("Stopped"));
    ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("shell text"); }));
    EXPECT_TRUE(s.transcript_contains(ALTERNATE_OFF, before_stop));
    EXPECT_FALSE(s.screen_contains("Filespec"));

    const std::size_t before_fg = s.transcript_size();
    s.send("fg\r");
    ASSERT_TRUE(wait_message(s, ""));
    ASSERT_TRUE(s.wait_for_text(3, 4, "416263##"));
    EXPECT_TRUE(s.transcript_contains(ALTERNATE_ON, before_fg));
    EXPECT_TRUE(s.transcript_contains("\x1b[61\"p", before_fg));
    EXPECT_NE(process_state(editor), 'T');
    // Key mode: a key acts at once, without Return; the edit is still unsaved.
    s.send("x");
    ASSERT_TRUE(wait_message(s, "Not a valid command"));
    s.send("q");
    ASSERT_TRUE(s.wait_for_text(19, 14, "File modified, Ok to exit?"));
    s.send("y");
    ASSERT_TRUE(s.wait_for_screen_text("prompt$"));
    EXPECT_EQ(read_file(dir.file("f.bin")), "abc");
}

// A hang-up while stopped: the shell passes it on with a continue, and the editor writes
// its emergency copy as it does whenever the terminal is lost.
TEST(Suspend, HangUpWhileStoppedWritesTheEmergencyCopy) {
    TempDir dir;
    pid_t editor = -1;
    Session s = editor_under_bash(dir, editor);
    ASSERT_GT(editor, 0);
    const int editor_handle = static_cast<int>(syscall(SYS_pidfd_open, editor, 0));
    ASSERT_GE(editor_handle, 0);
    s.send("\x1a");
    ASSERT_TRUE(eventually([&] { return process_state(editor) == 'T'; })) << s.dump();
    s.hang_up();
    pollfd ended{editor_handle, POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, static_cast<int>(Session::default_timeout().count())), 1);
    ::close(editor_handle);
    EXPECT_EQ(read_file(dir.file("f.bin.save")), "Abc");
    EXPECT_EQ(read_file(dir.file("f.bin")), "abc");
}

// Without a job-control shell above it (here the editor leads its own session) the editor
// cannot be stopped: Ctrl-Z hands the terminal back and takes it again at once.
TEST(Suspend, WithoutAJobControlShellCtrlZOnlyRepaints) {
    TempDir dir;
    Session s = start_after_shell_text(dir, "xterm");
    const std::size_t mark = s.transcript_size();
    s.send("\x1a");
    ASSERT_TRUE(s.wait_until([&] { return s.transcript_contains(ALTERNATE_ON, mark); }));
    ASSERT_TRUE(s.wait_for_text(3, 4, "616263##"));
    s.send("x");
    ASSERT_TRUE(wait_message(s, "Not a valid command"));
    EXPECT_TRUE(s.transcript_contains(ALTERNATE_OFF, mark));
}

}  // namespace
}  // namespace fenk_test
