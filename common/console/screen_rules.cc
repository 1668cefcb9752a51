/*
 * Works out a step by value from the cursor, size and code alone; a shown code that wraps takes
 * the same way down as a line feed.
 */
#include "common/console/screen_rules.h"

namespace kvn {
namespace {

// The cursor one row down, or the window scrolled on the last row.
void MoveDown(ScreenStep& step, int rows) {
  if (step.cursor.row + 1 < rows) {
    ++step.cursor.row;
  } else {
    step.scrolled = true;
  }
}

}  // namespace

ScreenStep ScreenStepFor(ScreenCursor cursor, ScreenSize size, uint8_t code) {
  ScreenStep step;
  step.cursor = cursor;
  switch (code) {
    case 7:
      step.action = ScreenAction::kBell;
      break;
    case 8:
      if (cursor.column > 0) --step.cursor.column;
      break;
    case 10:
      MoveDown(step, size.rows);
      break;
    case 13:
      step.cursor.column = 0;
      break;
    default:
      step.action = ScreenAction::kShow;
      // From row 24, column 79 of 25 by 80, this gives row 24, column 0, with wrapped and scrolled
      // both set.
      if (++step.cursor.column >= size.columns) {
        step.cursor.column = 0;
        step.wrapped = true;
        MoveDown(step, size.rows);
      }
      break;
  }
  return step;
}

}  // namespace kvn
