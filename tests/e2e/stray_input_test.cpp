// Input that must not act where it was not meant: a terminal's mouse and focus reports,
// pastes (with their marks, or with a second line), an answer whose echo runs off the
// screen, a late answer to the start-up queries, and a half-typed answer when the editor
// ends. Each case ends with the file compared byte for byte.
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "editor_session.h"

namespace fenk_test {
namespace {

const std::string HEX_MESSAGE = "HEX editing mode.  ESC twice returns to command mode";
const std::string ASC_MESSAGE = "ASC editing mode.  ESC twice returns to command mode";

// Saves the image under its own name and waits for the message.
testing::AssertionResult save_here(Session& s) {
    s.send("s");
    auto prompt = s.wait_for_text(19, 14, "Enter save-file, return for ");
    if (!prompt) return prompt;
    s.send("\r");
    return wait_message(s, "File saved");
}

testing::AssertionResult enter_mode(Session& s, char key) {
    s.send(std::string(1, key));
    const std::string& message = key == 'h' ? HEX_MESSAGE : ASC_MESSAGE;
    return s.wait_until([&] {
        return message_text(s) == message && s.cursor() != std::pair{19, 14};
    });
}

// Mouse reports in all three forms, with clicks where their bytes once ran as keys: at
// column 53 (U, undo) and at column 65 (a, a hex digit), and focus reports.
const std::string CLICKS =
    "\x1b[M U%\x1b[M#U%\x1b[M a%\x1b[M#a%\x1b[<0;65;5M\x1b[<0;65;5m"
    "\x1b[32;53;5M\x1b[I\x1b[O";

TEST(StrayInput, MouseAndFocusReportsAreNoKeysAnywhere) {
    TempDir dir;
    const std::string original(40, '.');
    Session s = start_editor(dir, original);
    ASSERT_TRUE(hex_edit_here(s, "41"));  // byte 0: 41
    // The command loop: no undo, no message of its own.
    std::size_t mark = s.transcript_size();
    s.send(CLICKS + "\x03");
    ASSERT_TRUE(wait_message(s, "Hit 'Q' to exit"));
    EXPECT_FALSE(s.transcript_contains(message_bytes("Undo!"), mark));
    // Hex edit mode on byte 1: the reports neither write nor end the mode.
    s.send("\x1b[C");  // no arrow in the loop moves within a sector: go by J
    ASSERT_TRUE(wait_message(s, "At end of data"));
    s.send("j");
    ASSERT_TRUE(s.wait_for_text(19, 14, "Enter byte to jump to:"));
    s.send("1\r");
    ASSERT_TRUE(wait_message(s, "At sector of requested byte"));
    ASSERT_TRUE(enter_mode(s, 'h'));
    s.send(CLICKS + "42");
    ASSERT_TRUE(s.wait_until([&] { return s.text(3, 4, 4) == "4142"; }));
    EXPECT_EQ(message_text(s), HEX_MESSAGE);
    s.send("\x1b\x1b");
    ASSERT_TRUE(wait_message(s, "Returning to command mode"));
    // Text edit mode on byte 2: what is typed after the reports goes into the image.
    ASSERT_TRUE(enter_mode(s, 'a'));
    s.send(CLICKS + "us");
    ASSERT_TRUE(s.wait_until([&] { return s.text(3, 55, 4) == "ABus"; }));
    EXPECT_EQ(message_text(s), ASC_MESSAGE);
    s.send("\x1b\x1b");
    ASSERT_TRUE(wait_message(s, "Returning to command mode"));
    ASSERT_TRUE(save_here(s));
    EXPECT_EQ(read_file(dir.file("f.bin")), "ABus" + original.substr(4));
}

// The first line of a paste answers the prompt; the rest, a second line typed with the
// literal-next key, or a paste's second line, is dropped and runs no command (h e would
// write E into byte 0).
TEST(StrayInput, NothingAfterAnAnswerLineRunsAsCommands) {
    TempDir dir;
    const std::string original(600, 'F');
    Session s = start_editor(dir, original);
    for (const std::string answer : {"2\rhello\r", "2\x16\nhello\r", "2\rhel"}) {
        SCOPED_TRACE(testing::PrintToString(answer));
        s.send("g");
        ASSERT_TRUE(s.wait_for_text(19, 14, "Enter sector to goto:"));
        const std::size_t mark = s.transcript_size();
        s.send(answer);
        ASSERT_TRUE(wait_message(s, "At requested sector"));
        s.send("\x03");
        ASSERT_TRUE(wait_message(s, "Hit 'Q' to exit"));
        EXPECT_FALSE(s.transcript_contains("editing mode", mark));
        EXPECT_FALSE(s.transcript_contains("Not a valid command", mark));
    }
    s.send("q");  // nothing was edited: Q ends at once
    ASSERT_TRUE(s.wait_exit_status(0));
    EXPECT_EQ(read_file(dir.file("f.bin")), original);
}

// Bracketed paste left on by the shell: the marks around a pasted name or search text are
// no part of it.
TEST(StrayInput, PasteMarksAreNoPartOfAnAnswer) {
    TempDir dir;
    const std::string original = "some text to find";
    Session s = start_editor(dir, original);
    s.send(">");
    ASSERT_TRUE(s.wait_for_text(19, 14, "Enter string to locate"));
    s.send("\x1b[200~to find\x1b[201~\r");
    ASSERT_TRUE(wait_message(s, "String found"));
    ASSERT_TRUE(hex_edit_here(s, "54"));  // the t found becomes T
    s.send("s");
    ASSERT_TRUE(s.wait_for_text(19, 14, "Enter save-file, return for "));
    s.send("\x1b[200~" + dir.file("target.bin") + "\x1b[201~\r");
    ASSERT_TRUE(wait_message(s, "File saved"));
    EXPECT_EQ(read_file(dir.file("target.bin")), "some text To find");
    EXPECT_EQ(read_file(dir.file("f.bin")), original);
    s.send("\x0c");
    ASSERT_TRUE(wait_message(s, "Waiting for command"));
    EXPECT_TRUE(s.wait_for_text(17, 14, dir.file("target.bin") + "   "));
}

// A long answer wraps past the last row and scrolls the terminal; the editor repaints, so
// the frame stands where it was and an edit shows on the row of its byte.
TEST(StrayInput, ALongAnswerLeavesTheFrameInPlace) {
    TempDir dir;
    const std::string original(300, 'a');
    Session s = start_editor(dir, original);
    const std::string title = s.row_text(1);
    s.send(">");
    ASSERT_TRUE(s.wait_for_text(19, 14, "Enter string to locate"));
    s.send(std::string(429, 'x') + "\r");
    ASSERT_TRUE(wait_message(s, "String not found"));
    EXPECT_EQ(s.row_text(1), title);
    EXPECT_EQ(s.text(17, 14, 5), dir.file("f.bin").substr(0, 5));
    EXPECT_EQ(s.text(21, 4, 4), "Load");
    ASSERT_TRUE(hex_edit_here(s, "41"));
    EXPECT_EQ(s.text(3, 4, 4), "4161");
    EXPECT_EQ(s.text(3, 55, 2), "Aa");
    ASSERT_TRUE(save_here(s));
    EXPECT_EQ(read_file(dir.file("f.bin")), "A" + original.substr(1));
    // A name longer than the filespec field wraps onto the rows below it: after the
    // repaint the field shows as much of the name as fits, and the rows below are whole.
    const std::string long_name = dir.file(std::string(70, 'n'));
    const std::string menu_border = s.row_text(20);
    s.send("s");
    ASSERT_TRUE(s.wait_for_text(19, 14, "Enter save-file, return for "));
    s.send(long_name + "\r");
    ASSERT_TRUE(wait_message(s, "File saved"));
    EXPECT_EQ(s.text(17, 14, 57), long_name.substr(0, 57));
    EXPECT_EQ(s.row_text(18), std::string(80, ' '));
    EXPECT_EQ(s.row_text(20), menu_border);
    EXPECT_EQ(s.row_text(1), title);
    EXPECT_EQ(read_file(long_name), "A" + original.substr(1));
}

// An answer typed long and then erased, down to a short one, never moved the screen
// either: the echo does not wrap while a prompt reads, and the row it was typed on is
// whole again afterwards.
TEST(StrayInput, ALongAnswerErasedLeavesTheFrameInPlace) {
    TempDir dir;
    Session s = start_editor(dir, std::string(300, 'a'));
    std::vector<std::string> rows;
    for (int row = 1; row <= 24; ++row) rows.push_back(s.row_text(row));
    s.send(">");
    ASSERT_TRUE(s.wait_for_text(19, 14, "Enter string to locate"));
    s.send(std::string(429, 'x'));
    s.send(std::string(429, '\x7f') + "zz\r");
    ASSERT_TRUE(wait_message(s, "String not found"));
    for (int row = 1; row <= 18; ++row)
        EXPECT_EQ(s.row_text(row), rows[static_cast<std::size_t>(row - 1)]) << row;
    EXPECT_EQ(s.text(19, 1, 13), "   Messages: ") << "the label the erasing walked over";
    for (int row = 20; row <= 24; ++row)
        EXPECT_EQ(s.row_text(row), rows[static_cast<std::size_t>(row - 1)]) << row;
}

// After a 7 typed in hex edit mode over a file of 20 dots: the mode went on and the 7
// wrote the high digit of byte 0, which ESC ESC and a save then leave in the file.
testing::AssertionResult seven_edited_the_first_byte(Session& s, const std::string& path) {
    if (auto r = s.wait_until([&] { return s.text(3, 4, 2) == "7E"; }); !r) return r;
    if (message_text(s) != HEX_MESSAGE) {
        return testing::AssertionFailure() << "the mode ended\n" << s.dump();
    }
    s.send("\x1b\x1b");
    if (auto r = wait_message(s, "Returning to command mode"); !r) return r;
    if (auto r = save_here(s); !r) return r;
    if (read_file(path) != "~" + std::string(19, '.')) {
        return testing::AssertionFailure() << "file holds " << read_file(path);
    }
    return testing::AssertionSuccess();
}

// The answer to the start-up queries comes late, split right after its ESC: the ESC is
// held as the possible start of the answer, so the edit mode goes on and the keys after
// it edit.
TEST(StrayInput, ALateStartUpAnswerSplitAfterItsEscIsNoKey) {
    TempDir dir;
    SessionOptions options;
    options.query_answers = QueryAnswers::never;
    const std::string path = dir.write_file("f.bin", std::string(20, '.'));
    Session s = Session::fenk({path}, options);
    ASSERT_TRUE(wait_message(s, "Image loaded, filesize= 20 bytes"));
    ASSERT_TRUE(enter_mode(s, 'h'));
    s.send("\x1b");
    s.pump(std::chrono::milliseconds(100));  // twice the time-out after ESC, within the wait
    s.send("[?64;1;2c");
    s.send("7");
    ASSERT_TRUE(seven_edited_the_first_byte(s, path));
}

// The device attributes, the answer to a start-up query, coming again long after the
// answers were in: no key, in an edit mode either.
TEST(StrayInput, StartUpAnswersAfterTheirTimeAreNoKeys) {
    TempDir dir;
    const std::string path = dir.write_file("f.bin", std::string(20, '.'));
    Session s = Session::fenk({path});
    ASSERT_TRUE(wait_message(s, "Image loaded, filesize= 20 bytes"));
    const std::string answers = "\x1b[?64;1;2c";
    s.send(answers + "\x03");
    ASSERT_TRUE(wait_message(s, "Hit 'Q' to exit"));
    ASSERT_TRUE(enter_mode(s, 'h'));
    s.send(answers + "7");
    ASSERT_TRUE(seven_edited_the_first_byte(s, path));
}

// On a terminal that never answers, the ESC key pressed during start-up still acts, once
// the wait for the answers is over.
TEST(StrayInput, OnATerminalThatNeverAnswersEscStillLeaves) {
    TempDir dir;
    SessionOptions options;
    options.query_answers = QueryAnswers::never;
    Session s = Session::fenk({dir.write_file("f.bin", "abc")}, options);
    ASSERT_TRUE(wait_message(s, "Image loaded, filesize= 3 bytes"));
    ASSERT_TRUE(enter_mode(s, 'h'));
    s.send("\x1b");
    ASSERT_TRUE(wait_message(s, "Returning to command mode"));
}

// A paste at a question, with bracketed paste on: its first key answers, and the rest is
// dropped, whether the answer loads another file or keeps everything (o, h and e would run
// as commands, and s with the Return would save).
TEST(StrayInput, NothingAfterAQuestionsAnswerRunsAsCommands) {
    TempDir dir;
    dir.write_file("g.bin", "ghijk");
    Session s = start_editor(dir, "abc");
    ASSERT_TRUE(hex_edit_here(s, "41"));
    const struct {
        std::string answer;
        std::string message;
    } cases[] = {
        {"\x1b[200~no\rhello\x1b[201~", "Returning to command mode"},
        {"\x1b[200~yes\rhello\x1b[201~", "Image loaded, filesize= 5 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.answer));
        s.send("l");
        ASSERT_TRUE(s.wait_until([&] { return s.cursor() == std::pair{17, 14}; }));
        s.send(dir.file("g.bin") + "\r");
        ASSERT_TRUE(s.wait_until([&] {
            return message_text(s) == "File modified, Ok to load?" &&
                   s.cursor() == std::pair{19, 41};
        }));
        const std::size_t mark = s.transcript_size();
        s.send(c.answer);
        ASSERT_TRUE(wait_message(s, c.message));
        s.send("\x03");
        ASSERT_TRUE(wait_message(s, "Hit 'Q' to exit"));
        EXPECT_FALSE(s.transcript_contains("Not a valid command", mark));
        EXPECT_FALSE(s.transcript_contains("editing mode", mark));
        EXPECT_FALSE(s.transcript_contains("Enter save-file", mark));
    }
    s.send("q");  // the file loaded last is unchanged: Q ends at once
    ASSERT_TRUE(s.wait_exit_status(0));
    EXPECT_EQ(read_file(dir.file("g.bin")), "ghijk");
    EXPECT_EQ(read_file(dir.file("f.bin")), "abc");
}

// The ESC key declines a question once the time-out has passed, and the key after it is a
// command again; ESC ESC declines at once, and its second ESC is dropped.
TEST(StrayInput, ALoneEscDeclinesAQuestion) {
    TempDir dir;
    Session s = start_editor(dir, "abc");
    ASSERT_TRUE(hex_edit_here(s, "41"));
    for (const std::string answer : {"\x1b", "\x1b\x1b"}) {
        SCOPED_TRACE(testing::PrintToString(answer));
        s.send("q");
        ASSERT_TRUE(s.wait_until([&] { return s.cursor() == std::pair{19, 41}; }));
        const std::size_t mark = s.transcript_size();
        s.send(answer);
        ASSERT_TRUE(s.wait_until([&] {
            return s.transcript_contains("Returning to command mode", mark) &&
                   s.cursor() == std::pair{19, 14};
        }));
        s.send("x");
        ASSERT_TRUE(wait_message(s, "Not a valid command"));
    }
    s.send("u");
    ASSERT_TRUE(wait_message(s, "Undo!"));
    s.send("q");
    ASSERT_TRUE(s.wait_exit_status(0));
    EXPECT_EQ(read_file(dir.file("f.bin")), "abc");
}

// The pid of the one child of `parent` (the editor under a shell).
pid_t child_of(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                           "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

// Text half typed at a prompt when a signal ends the editor does not reach the shell: the
// shell reads only what is typed afterwards.
TEST(StrayInput, HalfTypedInputNeverReachesTheShell) {
    TempDir dir;
    const std::string path = dir.write_file("f.bin", "abc");
    Session s({"/bin/sh", "-c", "\"$0\" \"$1\"; read line; echo \"shell got:$line.\"", FENK_BINARY,
               path});
    ASSERT_TRUE(wait_message(s, "Image loaded, filesize= 3 bytes"));
    s.send("s");
    ASSERT_TRUE(s.wait_for_text(19, 14, "Enter save-file, return for "));
    s.send("echo LEAK");
    ASSERT_TRUE(s.wait_for_text(17, 14, "echo LEAK"));
    pid_t editor = child_of(s.pid());
    ASSERT_GT(editor, 0);
    ASSERT_EQ(::kill(editor, SIGTERM), 0);
    ASSERT_TRUE(s.wait_for_screen_text("fenk: SIGTERM received"));
    s.send("ED\r");
    ASSERT_TRUE(s.wait_for_screen_text("shell got:"));
    EXPECT_TRUE(s.screen_contains("shell got:ED."));
    ASSERT_TRUE(s.wait_exit_status(0));
    EXPECT_EQ(read_file(path), "abc");
}

}  // namespace
}  // namespace fenk_test
