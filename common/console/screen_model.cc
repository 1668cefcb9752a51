/*
 * Holds the grid as one row-major vector and applies each code straight to it; every step leaves
 * the cursor inside the grid, which the next cell write relies on.
 */
#include "common/console/screen_model.h"

#include <algorithm>

namespace kvn {

ScreenModel::ScreenModel(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows * columns), ' ') {}

void ScreenModel::Clear() {
  std::fill(cells_.begin(), cells_.end(), ' ');
  cursor_row_ = 0;
  cursor_column_ = 0;
}

void ScreenModel::LineFeed() {
  if (cursor_row_ + 1 < rows_) {
    ++cursor_row_;
    return;
  }
  // The ranges overlap, which a forward move allows because the target starts first.
  std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns_, cells_.end(), ' ');
}

void ScreenModel::Put(uint8_t code) {
  switch (code) {
    case 7:
      ++bells_;
      return;
    case 8:
      if (cursor_column_ > 0) --cursor_column_;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      cursor_column_ = 0;
      return;
    default:
      cells_[static_cast<size_t>(cursor_row_ * columns_ + cursor_column_)] = code;
      if (++cursor_column_ == columns_) {
        cursor_column_ = 0;
        LineFeed();
      }
      return;
  }
}

std::string ScreenModel::Row(int row) const {
  const auto begin = cells_.begin() + row * columns_;
  std::string text(begin, begin + columns_);
  // A blank row gives npos, and npos + 1 wraps to 0, so all of it is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace kvn
