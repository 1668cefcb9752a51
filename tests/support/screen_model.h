// A model of the PC text screen: a grid of character cells with a cursor,
// on which display codes act by the screen rules (screen_rules.h): a bell
// is counted, BS, CR and LF move the cursor, every other code is shown, and
// the window scrolls up when the cursor goes down past the last row. Tests
// drive the console against it (model_device.h); the terminal device
// follows the same rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/console/screen_rules.h"
#include "tests/support/hand_back.h"

namespace kvn::test {

class ScreenModel {
 public:
  explicit ScreenModel(int rows = 25, int columns = 80);

  void Put(uint8_t code);
  void Clear();

  int rows() const { return size_.rows; }
  int columns() const { return size_.columns; }
  int cursor_row() const { return cursor_.row; }
  int cursor_column() const { return cursor_.column; }
  int bells() const { return bells_; }
  // The codes of row `row` (0-based), trailing blanks removed.
  std::string Row(int row) const;

  // Everything the screen holds, for a hand-back from a child process.
  void SaveState(StateOut& out) const;
  void LoadState(StateIn& in);

 private:
  void ScrollUp();

  ScreenSize size_;
  ScreenCursor cursor_;
  int bells_ = 0;
  std::vector<uint8_t> cells_;
};

}  // namespace kvn::test
