/*
 * Keeps the grid as one vector, row after row, with cell (row, column) at row * columns + column.
 * What a code does is decided by ScreenStepFor(); Put() only carries out the step it returns.
 */
#include "tests/support/screen_model.h"

#include <algorithm>

namespace kvn::test {

ScreenModel::ScreenModel(int rows, int columns)
    : size_{rows, columns}, cells_(static_cast<size_t>(rows * columns), ' ') {}

void ScreenModel::Clear() {
  std::fill(cells_.begin(), cells_.end(), ' ');
  // The bell count is kept.
  cursor_ = ScreenCursor{};
}

void ScreenModel::ScrollUp() {
  std::move(cells_.begin() + size_.columns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - size_.columns, cells_.end(), ' ');
}

void ScreenModel::Put(uint8_t code) {
  const ScreenStep step = ScreenStepFor(cursor_, size_, code);
  if (step.action == ScreenAction::kBell) ++bells_;
  if (step.action == ScreenAction::kShow) {
    cells_[static_cast<size_t>(cursor_.row * size_.columns + cursor_.column)] = code;
  }
  // Order matters: the code is stored at the old cursor, moves up with its row if the screen
  // scrolls, and only then does the cursor take its new place.
  if (step.scrolled) ScrollUp();
  cursor_ = step.cursor;
}

std::string ScreenModel::Row(int row) const {
  const auto begin = cells_.begin() + row * size_.columns;
  std::string text(begin, begin + size_.columns);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void ScreenModel::SaveState(StateOut& out) const {
  out.Put(size_);
  out.Put(cursor_);
  out.Put(bells_);
  out.Put(cells_);
}

void ScreenModel::LoadState(StateIn& in) {
  // The order must match SaveState().
  in.Take(size_);
  in.Take(cursor_);
  in.Take(bells_);
  in.Take(cells_);
}

}  // namespace kvn::test
