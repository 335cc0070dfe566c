// A terminating signal is served within a second wherever the editor is blocked on its
// terminal: a terminal that stopped taking output (a frozen window) and a prompt whose
// line the driver took back after the editor was woken for it. Served means the copy
// written, the modes given back, and the process ended by the signal.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>

#include "editor_session.h"

namespace fenk_test {
namespace {

using namespace std::chrono_literals;

// "Within a second", with the sanitizer build's slower pace allowed for.
std::chrono::milliseconds one_second() {
    return std::max<std::chrono::milliseconds>(1s, Session::default_timeout() / 5);
}

void expect_served(Session& s, const TempDir& dir, const std::string& edited) {
    std::optional<int> status = s.wait_exit_unread(one_second());
    ASSERT_EQ(status, 128 + SIGTERM) << "not served within " << one_second().count() << " ms\n"
                                     << s.dump();
    EXPECT_EQ(read_file(dir.file("f.bin.save")), edited);
    const termios modes = s.child_termios();
    EXPECT_EQ(modes.c_lflag & (ECHO | ICANON), tcflag_t{ECHO | ICANON});
}

// The terminal reads nothing while a burst of repaints is under way: the editor is stuck
// with output the terminal will not take, and SIGTERM still ends it at once.
TEST(BlockedEnding, ServedWhileTheTerminalTakesNoOutput) {
    TempDir dir;
    const std::string original(500, '.');
    Session s = start_editor(dir, original);
    ASSERT_TRUE(hex_edit_here(s, "41"));
    // Each Ctrl-L repaints the screen, some 2 KiB: far more than the terminal holds. Its
    // first 4 KiB wait unread at the master.
    s.send(std::string(400, '\x0c'));
    int pending = 0;
    while (ioctl(s.master_fd(), FIONREAD, &pending) == 0 && pending < 4000) {
        ASSERT_TRUE(s.running()) << s.dump();
        poll(nullptr, 0, 1);
    }
    s.signal(SIGTERM);
    expect_served(s, dir, "A" + original.substr(1));
}

// Becomes the child's tracer and holds it where it is; false when tracing is refused here.
bool hold(pid_t pid) {
    int status = 0;
    return ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD) == 0 &&
           ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0 &&
           waitpid(pid, &status, __WALL) == pid;
}

// Lets the held child run up to the entry of its next read of standard input.
testing::AssertionResult run_to_next_read(pid_t pid) {
    for (int stops = 0; stops < 1000; ++stops) {
        int status = 0;
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) != 0 ||
            waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) {
            return testing::AssertionFailure() << "the traced editor went away";
        }
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 &&
            info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_read &&
            info.entry.args[0] == STDIN_FILENO) {
            return testing::AssertionSuccess();
        }
    }
    return testing::AssertionFailure() << "no read of standard input";
}

// Return, then Ctrl-C, at a prompt, the Ctrl-C coming after the editor was woken for the
// line and before it read it: the driver takes the line back, and there is nothing to
// read. (A user who types them quickly meets this now and then; tracing the editor holds
// it at its read so that it happens every time.) SIGTERM is served all the same, and its
// line reaches standard error.
TEST(BlockedEnding, ServedAfterAPromptsLineWasTakenBack) {
    TempDir dir;
    const std::string original(500, '.');
    Session s = start_editor(dir, original);
    ASSERT_TRUE(hex_edit_here(s, "41"));
    s.send("g");
    ASSERT_TRUE(s.wait_until([&] { return message_text(s) == "Enter sector to goto:"; }));
    if (!hold(s.pid())) GTEST_SKIP() << "tracing the editor is refused here";
    s.send("\r");
    const testing::AssertionResult at_read = run_to_next_read(s.pid());
    const std::size_t mark = s.transcript_size();
    s.send("\x03");
    const bool echoed = s.wait_until([&] { return s.transcript_contains("^C", mark); });
    ptrace(PTRACE_DETACH, s.pid(), nullptr, nullptr);
    ASSERT_TRUE(at_read);
    ASSERT_TRUE(echoed);
    s.signal(SIGTERM);
    expect_served(s, dir, "A" + original.substr(1));
    s.wait_exit();  // reads what is left of the output
    EXPECT_TRUE(s.transcript().ends_with("fenk: SIGTERM received; unsaved edits written to " +
                                         dir.file("f.bin.save") + "\r\n"))
        << s.dump();
}

}  // namespace
}  // namespace fenk_test
