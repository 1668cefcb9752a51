// A model of the PC text screen: a grid of character cells with a cursor,
// on which display codes act exactly as on the PC console. BEL beeps, BS
// moves left but not past the first column, LF moves down in the same column
// and scrolls on the last row, CR goes to the first column, and every other
// code is shown and moves the cursor right; past the last column the cursor
// goes to the first column of the next row at once (scrolling on the last
// row). Tests drive the console against it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvn {

class ScreenModel {
 public:
  explicit ScreenModel(int rows = 25, int columns = 80);

  void Put(uint8_t code);
  void Clear();

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  int bells() const { return bells_; }
  // The codes of row `row` (0-based), trailing blanks removed.
  std::string Row(int row) const;

 private:
  void LineFeed();

  int rows_;
  int columns_;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  int bells_ = 0;
  std::vector<uint8_t> cells_;
};

}  // namespace kvn
