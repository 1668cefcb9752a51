// The screen rules: what one display code (0 to 255) does at the cursor of
// a text screen of character cells. Both console devices and the screen
// model follow them, so that the terminal, a plain text stream and the
// tests' model agree on where the cursor is.
//
//   7 (BEL)  a beep; the cursor stays
//   8 (BS)   one column left, never past the first; nothing is erased
//   10 (LF)  one row down in the same column; on the last row the window
//            scrolls up one row instead, and the new bottom row is blank
//   13 (CR)  the first column of the row
//   any other code: shown in the cell under the cursor, and the cursor
//            moves one column right; past the last column it goes at once
//            to the first column of the next row, scrolling as LF does
//
// The rules are pure: they hold no screen and write nothing; the caller
// acts on the step they give. A device that tracks only the column passes a
// screen of one row, on which every line feed scrolls: the column comes out
// as on a screen of any height.
#pragma once

#include <cstdint>

namespace kvn {

// A text screen's size in cells; both at least 1.
struct ScreenSize {
  int rows = 25;
  int columns = 80;
};

// A cell of the screen, 0-based from the top left corner.
struct ScreenCursor {
  int row = 0;
  int column = 0;
};

enum class ScreenAction : uint8_t {
  kBell,  // a beep; nothing is shown and the cursor stays
  kMove,  // BS, CR or LF: the cursor moves (BS at the first column stays)
  kShow,  // the code is shown in the cell under the cursor before the step
};

struct ScreenStep {
  ScreenAction action = ScreenAction::kMove;
  ScreenCursor cursor;    // where the cursor is after the code
  bool wrapped = false;   // a code shown in the last column took the cursor to the next row
  bool scrolled = false;  // the window scrolled up one row (after the code was shown)
};

// The step that `code` makes at `cursor` on a screen of `size`.
// REQUIRES: `cursor` lies inside the screen.
[[nodiscard]] ScreenStep ScreenStepFor(ScreenCursor cursor, ScreenSize size, uint8_t code);

}  // namespace kvn
