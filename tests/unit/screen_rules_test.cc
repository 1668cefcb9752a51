// The screen rules, code by code (where the cursor goes, what is shown,
// when the cursor wraps or the window scrolls), and the screen model on them.
#include "common/console/screen_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "common/console/cp437.h"
#include "tests/support/screen_model.h"

namespace kvn {
namespace {

constexpr ScreenSize kPc = {25, 80};

TEST(ScreenRulesTest, EachCodeMovesTheCursorAsOnThePc) {
  constexpr ScreenAction kBell = ScreenAction::kBell;
  constexpr ScreenAction kMove = ScreenAction::kMove;
  constexpr ScreenAction kShow = ScreenAction::kShow;
  struct Case {
    const char* name;
    ScreenCursor at;
    ScreenSize size;
    uint8_t code;
    ScreenAction action;
    ScreenCursor after;
    bool wrapped;
    bool scrolled;
  } cases[] = {
      {"BEL beeps, the cursor stays", {3, 7}, kPc, 7, kBell, {3, 7}, false, false},
      {"BS one column left", {3, 7}, kPc, 8, kMove, {3, 6}, false, false},
      {"BS stays at the first column", {3, 0}, kPc, 8, kMove, {3, 0}, false, false},
      {"BS in the last column", {3, 79}, kPc, 8, kMove, {3, 78}, false, false},
      {"CR goes to the first column", {3, 42}, kPc, 13, kMove, {3, 0}, false, false},
      {"LF goes down in the same column", {3, 42}, kPc, 10, kMove, {4, 42}, false, false},
      {"LF on the last row scrolls", {24, 42}, kPc, 10, kMove, {24, 42}, false, true},
      {"a character moves right", {3, 7}, kPc, 'a', kShow, {3, 8}, false, false},
      {"in the last-but-one column", {3, 78}, kPc, 'a', kShow, {3, 79}, false, false},
      {"in the last column it wraps at once", {3, 79}, kPc, 'a', kShow, {4, 0}, true, false},
      {"in the last cell it wraps and scrolls", {24, 79}, kPc, 'a', kShow, {24, 0}, true, true},
      {"one row: LF scrolls, the column stays", {0, 5}, {1, 80}, 10, kMove, {0, 5}, false, true},
      {"one row: a wrap scrolls", {0, 79}, {1, 80}, 'a', kShow, {0, 0}, true, true},
      {"one column: every character wraps", {2, 0}, {25, 1}, 'a', kShow, {3, 0}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenStep step = ScreenStepFor(c.at, c.size, c.code);
    EXPECT_EQ(step.action, c.action);
    EXPECT_EQ(step.cursor.row, c.after.row);
    EXPECT_EQ(step.cursor.column, c.after.column);
    EXPECT_EQ(step.wrapped, c.wrapped);
    EXPECT_EQ(step.scrolled, c.scrolled);
  }
}

TEST(ScreenRulesTest, EveryCodeButTheFourControlsIsShown) {
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const ScreenStep step = ScreenStepFor({10, 20}, kPc, static_cast<uint8_t>(code));
    const bool control = code == 7 || code == 8 || code == 10 || code == 13;
    EXPECT_EQ(step.action == ScreenAction::kShow, !control);
    if (!control) {
      EXPECT_EQ(step.cursor.row, 10);
      EXPECT_EQ(step.cursor.column, 21);
    }
  }
}

// The devices copy these codes as they are: their glyph must be the byte
// itself, shown one column on.
TEST(ScreenRulesTest, APrintableAsciiCodeIsItsOwnGlyph) {
  int quick = 0;
  for (int code = 0; code < 256; ++code) {
    if (!GlyphIsItsByte(static_cast<uint8_t>(code))) continue;
    SCOPED_TRACE(code);
    ++quick;
    char glyph[3];
    ASSERT_EQ(AppendGlyphUtf8(static_cast<uint8_t>(code), glyph), 1u);
    EXPECT_EQ(static_cast<uint8_t>(glyph[0]), code);
    const ScreenStep step = ScreenStepFor({10, 20}, kPc, static_cast<uint8_t>(code));
    EXPECT_EQ(step.action, ScreenAction::kShow);
    EXPECT_EQ(step.cursor.column, 21);
  }
  EXPECT_EQ(quick, 0x7F - 0x20) << "the printable ASCII codes";
}

// The model shows a code in its cell before the window scrolls: the last
// cell of the screen keeps its character one row up.
TEST(ScreenModelTest, TheLastCellIsShownBeforeTheWindowScrolls) {
  test::ScreenModel screen;
  for (int row = 0; row < 24; ++row) screen.Put(10);
  for (int column = 0; column < 80; ++column) screen.Put('b');
  screen.Put('Y');
  EXPECT_EQ(screen.Row(23), std::string(80, 'b'));
  EXPECT_EQ(screen.Row(24), "Y");
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 1);
}

}  // namespace
}  // namespace kvn
