// The built editor on a pseudo-terminal, read back through a terminal
// emulator: start-up, the main menu, keys in the line editor, the break key,
// and the terminal given back on every way out. One test runs it with no
// terminal at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/editor_run.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::ProgramRun;
using test::PtyScreen;
using test::RunProgramWithInput;
using test::TempDir;
using test::WriteBytes;

const std::vector<std::string>& kMenu = test::kMenuRows;

void ExpectRestored(const PtyScreen& screen) {
  struct termios mode;
  ASSERT_TRUE(screen.SlaveMode(mode));
  EXPECT_TRUE(mode.c_lflag & ICANON) << "canonical input back";
  EXPECT_TRUE(mode.c_lflag & ECHO) << "echo back";
  EXPECT_TRUE(mode.c_oflag & ONLCR) << "output line ends back";
  EXPECT_TRUE(mode.c_iflag & ICRNL);
  const int flags = screen.SlaveStatusFlags();
  ASSERT_GE(flags, 0);
  EXPECT_FALSE(flags & O_ASYNC) << "no signal for typed input left on the shell's terminal";
}

class SyseditTerminalTest : public ::testing::Test {
 protected:
  void WriteConfig() { WriteBytes("KVNDAT.DAT", "Game\r\nline 2\r\nline 3\r\nGAME.LOG\r\n"); }
  void StartEditor() { ASSERT_TRUE(screen_.Start({BuiltProgram("sysedit")})); }
  // Waits for the menu's prompt on `row`.
  void WaitPrompt(int row) {
    screen_.WaitText("[X] exit");
    screen_.Settle(50);
    ASSERT_EQ(screen_.Row(row), ">") << screen_.Text();
  }

  TempDir dir_;
  PtyScreen screen_;
};

TEST_F(SyseditTerminalTest, WithoutTheConfigurationItSaysSoBelowEarlierOutput) {
  screen_.Preload("earlier output\r\n");
  StartEditor();
  const int status = screen_.WaitExit();
  EXPECT_EQ(PtyScreen::ExitCode(status), 0);
  EXPECT_EQ(screen_.Rows(),
            (std::vector<std::string>{"earlier output", "Cant find KVNDAT.DAT!!!"}));
  EXPECT_EQ(screen_.CursorRow(), 2);
  ExpectRestored(screen_);
}

TEST_F(SyseditTerminalTest, TheReportStartsWhereThePromptLeftTheCursor) {
  screen_.Preload("C:\\KVN> ");
  StartEditor();
  EXPECT_EQ(PtyScreen::ExitCode(screen_.WaitExit()), 0);
  EXPECT_EQ(screen_.Row(0), "C:\\KVN> Cant find KVNDAT.DAT!!!");
}

TEST_F(SyseditTerminalTest, ATerminalThatNeverAnswersStillWorks) {
  screen_.AnswerQueries(false);
  screen_.Preload("$ ");
  StartEditor();
  EXPECT_EQ(PtyScreen::ExitCode(screen_.WaitExit()), 0);
  EXPECT_EQ(screen_.Row(0), "$ Cant find KVNDAT.DAT!!!")
      << "no reply: the column is taken as the first";
}

TEST_F(SyseditTerminalTest, BlinkingIsTurnedOffAtStart) {
  screen_.Preload("\x1b[5m$ ");  // the shell left the terminal blinking
  StartEditor();
  EXPECT_EQ(PtyScreen::ExitCode(screen_.WaitExit()), 0);
  EXPECT_EQ(screen_.Raw().substr(0, 9), "\x1b[25m\x1b[6n") << "before the position request";
  EXPECT_EQ(screen_.Row(0), "$ Cant find KVNDAT.DAT!!!");
  std::string blinking;  // b for each blinking cell of the row
  for (int column = 0; column < 25; ++column) blinking += screen_.Blinking(0, column) ? 'b' : '.';
  EXPECT_EQ(blinking, "bb" + std::string(23, '.')) << "only the shell's own output blinks";
}

// A cursor reported in the last column or past it starts the editor on the
// next row: a full row whose wrap is pending is reported as column 81 by
// tmux and as column 80 by xterm, and a cursor truly in column 80 goes on
// to the next row too, which only leaves that column unused.
TEST_F(SyseditTerminalTest, ACursorReportedInOrPastTheLastColumnIsAtTheStartOfTheNextRow) {
  const struct {
    const char* name;
    int shown;  // glyphs on the row before the editor starts
    const char* report;
  } cases[] = {
      {"tmux, a pending wrap", 80, "\x1b[1;81R"},
      {"xterm, a pending wrap", 80, "\x1b[1;80R"},
      {"a cursor truly in the last column", 79, "\x1b[1;80R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PtyScreen screen;
    screen.Preload(std::string(c.shown, 'p'));
    screen.AnswerQueries(false);
    ASSERT_TRUE(screen.Start({BuiltProgram("sysedit")}));
    ASSERT_TRUE(screen.WaitRaw("\x1b[6n"));
    screen.Send(c.report);
    EXPECT_EQ(PtyScreen::ExitCode(screen.WaitExit()), 0);
    EXPECT_EQ(screen.Rows(),
              (std::vector<std::string>{std::string(c.shown, 'p'), "Cant find KVNDAT.DAT!!!"}));
    EXPECT_EQ(screen.CursorRow(), 2);
  }
}

// On a terminal smaller than 80x25 the editor says so once, in the first
// row of its cleared screen, above the menu, and goes on; without its
// configuration it says only that it cannot find it.
TEST_F(SyseditTerminalTest, ATerminalSmallerThan80x25IsToldOnceAtStart) {
  const struct {
    int columns;
    int rows;
    const char* said;  // the first row, or nullptr for the menu's own
  } cases[] = {
      {60, 20, "This terminal is 60x20; the editor's screens need 80x25."},
      {80, 24, "This terminal is 80x24; the editor's screens need 80x25."},
      {132, 20, "This terminal is 132x20; the editor's screens need 80x25."},
      {100, 30, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    TempDir dir;
    WriteConfig();
    PtyScreen screen(c.rows, c.columns);
    ASSERT_TRUE(screen.Start({BuiltProgram("sysedit")}));
    ASSERT_TRUE(screen.WaitRaw("[X] exit\r\n\r\n>"));
    screen.Settle(50);
    std::vector<std::string> expected;
    if (c.said != nullptr) expected.push_back(c.said);
    expected.insert(expected.end(), kMenu.begin(), kMenu.end());
    expected.push_back(">");
    EXPECT_EQ(screen.Rows(), expected);
    screen.Send("x\r");
    EXPECT_EQ(PtyScreen::ExitCode(screen.WaitExit()), 0);
    EXPECT_EQ(screen.Raw().find("This terminal"), screen.Raw().rfind("This terminal"))
        << "said once";
  }
  TempDir dir;
  PtyScreen screen(20, 60);
  ASSERT_TRUE(screen.Start({BuiltProgram("sysedit")}));
  EXPECT_EQ(PtyScreen::ExitCode(screen.WaitExit()), 0);
  EXPECT_EQ(screen.Rows(), (std::vector<std::string>{"Cant find KVNDAT.DAT!!!"}));
}

TEST_F(SyseditTerminalTest, TheMenuComesUpOnACleanScreen) {
  WriteConfig();
  screen_.Preload("earlier output\r\n");
  StartEditor();
  WaitPrompt(10);
  std::vector<std::string> expected = kMenu;
  expected.push_back(">");
  EXPECT_EQ(screen_.Rows(), expected);
  EXPECT_EQ(screen_.CursorRow(), 10);
  EXPECT_EQ(screen_.CursorColumn(), 1);
  screen_.Send("x\r");
  EXPECT_EQ(PtyScreen::ExitCode(screen_.WaitExit()), 0);
  ExpectRestored(screen_);
}

TEST_F(SyseditTerminalTest, AnEntryThatIsNoChoiceWritesTheMenuAgainBelow) {
  WriteConfig();
  StartEditor();
  WaitPrompt(10);
  screen_.Send(" b\r");
  screen_.WaitText(">", 2000);
  screen_.Settle(50);
  EXPECT_EQ(screen_.Row(10), "> b");
  for (size_t i = 0; i < kMenu.size(); ++i)
    EXPECT_EQ(screen_.Row(11 + static_cast<int>(i)), kMenu[i]);
  EXPECT_EQ(screen_.Row(21), ">");
  screen_.Send("\r");
  screen_.Settle(50);
  // Enter on an empty line: the menu again, scrolling the screen up.
  EXPECT_EQ(screen_.Row(24), ">");
  EXPECT_EQ(screen_.Row(22), "[X] exit");
  EXPECT_EQ(screen_.Row(14), kMenu[0]);
  screen_.Send("X\r");
  EXPECT_EQ(PtyScreen::ExitCode(screen_.WaitExit()), 0);
}

TEST_F(SyseditTerminalTest, CursorKeysAreIgnoredAndCtrlSErases) {
  WriteConfig();
  StartEditor();
  WaitPrompt(10);
  screen_.Send("ab");
  screen_.Send("\x1b[D");  // cursor left
  screen_.Send("\x1bOH");  // Home
  screen_.Send("\x13");    // Ctrl-S
  screen_.Settle(100);
  EXPECT_EQ(screen_.Row(10), ">a");
  EXPECT_EQ(screen_.CursorColumn(), 2);
  screen_.Send("\x13\x1a\x11x\r");  // erase, then Ctrl-Z and Ctrl-Q are ignored
  EXPECT_EQ(PtyScreen::ExitCode(screen_.WaitExit()), 0);
  ExpectRestored(screen_);
}

TEST_F(SyseditTerminalTest, TheBreakKeyEndsWith255AfterWhatWasTyped) {
  WriteConfig();
  StartEditor();
  WaitPrompt(10);
  screen_.Send("ab");
  screen_.WaitText(">ab", 2000);
  screen_.SendInterrupt();
  const int status = screen_.WaitExit();
  EXPECT_EQ(PtyScreen::ExitCode(status), 255);
  EXPECT_EQ(screen_.Row(10), ">ab^C");
  EXPECT_EQ(screen_.CursorRow(), 11);
  EXPECT_EQ(screen_.Raw().find("Runtime error"), std::string::npos);
  ExpectRestored(screen_);
}

TEST_F(SyseditTerminalTest, KeysTypedBeforeTheMenuAreKept) {
  WriteConfig();
  StartEditor();
  screen_.Send("x\r");
  EXPECT_EQ(PtyScreen::ExitCode(screen_.WaitExit()), 0);
}

TEST_F(SyseditTerminalTest, AnEndingSignalEndsTheRowAndGivesTheTerminalBack) {
  WriteConfig();
  WriteBytes("KVNPLAY.DAT", "");
  struct Case {
    const char* name;
    int sig;
    const char* choice;  // typed at the menu first, or nullptr
    std::string waited;  // the last output before the signal
    std::string tail;    // what the editor's output ends with
  } cases[] = {
      // The cursor after the menu's prompt: a line end before the shell's.
      {"SIGTERM at the menu", SIGTERM, nullptr, "[X] exit\r\n\r\n>", ">\r\n"},
      {"SIGHUP at the menu", SIGHUP, nullptr, "[X] exit\r\n\r\n>", ">\r\n"},
      // Already at the first column: nothing more.
      {"SIGTERM at the end of a list", SIGTERM, "a", "END OF LIST\r\n", "END OF LIST\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyScreen screen;
    ASSERT_TRUE(screen.Start({BuiltProgram("sysedit")}));
    if (c.choice != nullptr) {
      ASSERT_TRUE(screen.WaitRaw("[X] exit\r\n\r\n>"));
      screen.Send(std::string(c.choice) + "\r");
    }
    ASSERT_TRUE(screen.WaitRaw(c.waited));
    screen.Settle(50);
    kill(screen.pid(), c.sig);
    const int status = screen.WaitExit();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.sig);
    const std::string& raw = screen.Raw();
    ASSERT_GE(raw.size(), c.tail.size());
    EXPECT_EQ(raw.substr(raw.size() - c.tail.size()), c.tail);
    EXPECT_EQ(screen.CursorColumn(), 0);
    ExpectRestored(screen);
  }
}

TEST_F(SyseditTerminalTest, NoByteOtherThanItsOwnSequencesReachesTheTerminal) {
  WriteConfig();
  StartEditor();
  WaitPrompt(10);
  screen_.Send("x\r");
  screen_.WaitExit();
  std::string raw = screen_.Raw();
  // The only escape sequences: blinking off, the position request and the
  // clearing.
  for (const std::string allowed : {"\x1b[25m", "\x1b[6n", "\x1b[H\x1b[2J"}) {
    for (size_t at; (at = raw.find(allowed)) != std::string::npos;) raw.erase(at, allowed.size());
  }
  EXPECT_EQ(raw.find('\x1b'), std::string::npos);
}

TEST_F(SyseditTerminalTest, WithoutATerminalTheEndOfInputIsTheBreakKey) {
  WriteConfig();
  const ProgramRun ended = RunProgramWithInput(BuiltProgram("sysedit"), "q\n");
  EXPECT_EQ(ended.exit_code, 255);
  EXPECT_EQ(ended.output.find('\x1b'), std::string::npos) << "plain text only";
  const std::string menu_tail = "[X] exit\n\n>";
  EXPECT_NE(ended.output.find(menu_tail + "q\n"), std::string::npos);
  EXPECT_EQ(ended.output.substr(ended.output.size() - 4), ">^C\n");

  const ProgramRun chose_x = RunProgramWithInput(BuiltProgram("sysedit"), "x\n");
  EXPECT_EQ(chose_x.exit_code, 0);
  EXPECT_EQ(chose_x.output.substr(0, kMenu[0].size() + 1), kMenu[0] + "\n");
}

}  // namespace
}  // namespace kvn
