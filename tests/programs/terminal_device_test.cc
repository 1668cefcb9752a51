// The terminal device on a real pseudo-terminal, read back through a
// terminal emulator that defers wrapping as xterm does: the cursor must move
// exactly as on the PC, every byte must show as its glyph, and keys must
// arrive as the PC's codes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/console/cp437.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::PtyScreen;

class TerminalDeviceTest : public ::testing::Test {
 protected:
  void Run(const std::string& mode) {
    ASSERT_TRUE(screen_.Start({BuiltProgram("console_probe"), mode}));
  }
  void Finish() { EXPECT_EQ(PtyScreen::ExitCode(screen_.WaitExit()), 0); }

  test::TempDir dir_;
  PtyScreen screen_;
};

TEST_F(TerminalDeviceTest, ACharacterInTheLastColumnWrapsAtOnce) {
  Run("wrap");
  Finish();
  EXPECT_EQ(screen_.Rows(), (std::vector<std::string>{std::string(80, 'w'), "", "Z"}));
}

TEST_F(TerminalDeviceTest, TheLastRowScrollsAsSoonAsItIsFull) {
  Run("bottom");
  Finish();
  EXPECT_EQ(screen_.Row(23), std::string(80, 'b'));
  EXPECT_EQ(screen_.Row(24), "Y");
}

TEST_F(TerminalDeviceTest, BackspaceStopsAtTheFirstColumn) {
  Run("backspace");
  Finish();
  EXPECT_EQ(screen_.Row(0), "Xb");
  EXPECT_EQ(screen_.Row(1), std::string(80, 'w'));
  EXPECT_EQ(screen_.Row(2), "Q") << "after the wrap the cursor was in the first column";
}

TEST_F(TerminalDeviceTest, EveryByteShowsAsItsGlyph) {
  Run("glyphs");
  Finish();
  std::string expected;
  for (int b = 0; b < 256; ++b) {
    if (b == 7 || b == 8 || b == 10 || b == 13) continue;
    char utf8[4];
    expected.append(utf8, AppendGlyphUtf8(static_cast<uint8_t>(b), utf8));
  }
  // 252 glyphs fill three rows of 80 and 12 cells of a fourth.
  std::string shown = screen_.Row(0) + screen_.Row(1) + screen_.Row(2) + screen_.Row(3);
  // Byte 0 and the space are blanks; the emulator reports unwritten and blank
  // cells alike, so compare from the first glyph on.
  EXPECT_EQ(shown.substr(shown.find("\xe2\x98\xba")),
            expected.substr(expected.find("\xe2\x98\xba")));
  EXPECT_EQ(screen_.Bells(), 1);
  std::string raw = screen_.Raw();
  for (const std::string allowed : {"\x1b[25m", "\x1b[H\x1b[2J"}) {
    for (size_t at; (at = raw.find(allowed)) != std::string::npos;) raw.erase(at, allowed.size());
  }
  EXPECT_EQ(raw.find('\x1b'), std::string::npos) << "byte 27 is a glyph, never an escape";
  EXPECT_EQ(raw.find('\t'), std::string::npos);
  EXPECT_EQ(raw.find('\f'), std::string::npos);
}

TEST_F(TerminalDeviceTest, AResizeMovesTheWrapColumn) {
  Run("resize");
  ASSERT_TRUE(screen_.WaitText("ready"));
  screen_.Resize(25, 120);
  screen_.Pump(50);
  screen_.Send("k");
  Finish();
  EXPECT_EQ(screen_.Row(1), std::string(100, 'r') + "E");
}

TEST_F(TerminalDeviceTest, KeysArriveAsThePcCodes) {
  Run("keys");
  ASSERT_TRUE(screen_.WaitText("keys:"));
  screen_.Send("\x1bOP");        // F1
  screen_.Send("\x1b[B");        // cursor down
  screen_.Send("\x1b[6~");       // page down
  screen_.Send("\x7f");          // Backspace
  screen_.Send("\x13\x1a\x1c");  // Ctrl-S, Ctrl-Z, Ctrl-\ arrive as bytes
  screen_.Send("\xc3\xa9");      // e acute, 82h in code page 437
  screen_.Send("\x1b");          // a lone Escape, settled after a short wait
  // Nothing more is sent until the program has settled the Escape on its
  // own: however slowly it runs, the Escape is never read with the next key
  // (which would make the two one Alt key).
  ASSERT_TRUE(screen_.WaitText(" 130 27")) << screen_.Row(0);
  screen_.Send("q");
  Finish();
  EXPECT_EQ(screen_.Row(0), "keys: 0 59 0 80 0 81 8 19 26 28 130 27 end");
}

TEST_F(TerminalDeviceTest, TheBreakKeyIsNoticedWhileOutputIsStalled) {
  Run("flood");
  ASSERT_TRUE(screen_.WaitText("flooding"));
  // Stop reading: the program soon blocks writing to the full terminal.
  ASSERT_TRUE(screen_.WaitForStalledWrite(5000)) << "the output never stalled";
  screen_.SendInterrupt();  // Ctrl-C, while the program blocks writing
  // The program must end without the terminal reading any more.
  const long start = PtyScreen::NowMs();
  int status = -1;
  while (PtyScreen::NowMs() - start < 3000) {
    if (screen_.Poll(status)) break;
    usleep(10 * 1000);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
}

}  // namespace
}  // namespace kvn
