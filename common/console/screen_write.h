// Writing screen output to the terminal or the standard output, for both
// console devices: the bytes of one write gathered into pieces, and each
// piece handed to the descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/console/cp437.h"

namespace kvn {

// What became of the bytes handed to the descriptor.
struct ScreenWriteEnd {
  size_t written = 0;
  // The break key gave up a write that the descriptor did not take in
  // full: the bytes from `written` on were not written.
  bool cut_by_break = false;
};

// Writes all of `data` to `fd`. A write stalled by a terminal that does not
// read is given up when the break key is pressed, and a failing descriptor
// (a terminal that is gone, a closed pipe) drops the rest: screen output is
// lost then, the work goes on. With `last_words`, each write waits at most
// a moment for the descriptor instead, whatever the break key does.
ScreenWriteEnd WriteScreenBytes(int fd, const char* data, size_t length, bool last_words);

// The most bytes a device turns one display code into.
inline constexpr size_t kMostBytesPerCode = 8;
// The most rows whose ends one piece keeps; a piece with more is handed on
// early.
inline constexpr size_t kMostRowEndsPerPiece = 256;

// Turns the display codes of one write into a device's bytes and hands them
// on in pieces of up to 4 KiB: `encode(code, out)` stores the bytes for one
// code at `out` (room for kMostBytesPerCode) and returns how many, and
// `emit(data, length, last_words)` writes each piece, the last one even
// when empty, as WriteScreenBytes does, and returns its ScreenWriteEnd.
//
// When the break key cuts a piece short, the rest of the row it was in is
// still shown, up to and with the line feed (code 10) that ends it, or to
// the end of the codes when no line feed follows, written as last words
// (waiting a moment at most); the codes after that row are dropped. So a
// row that the operator sees is never the head of one row run on by the
// tail of another.
//
// Most of a screen's text takes a quicker way: a code whose glyph is its
// byte (GlyphIsItsByte), met at a `column` below `quick_end` - 1, is stored
// as that byte and moves `column` on by one, as encode would have it, with
// no call. `column` and `quick_end` are the device's own (encode and emit
// may read and change them): `quick_end` is the column at which a shown
// code would wrap, or 0 while the next code must go through encode.
template <typename Encode, typename Emit>
void EncodeScreenBytes(const uint8_t* codes, size_t count, int& column, const int& quick_end,
                       Encode encode, Emit emit) {
  constexpr uint8_t kLineFeed = 10;
  char out[4096];
  out[0] = 0;  // the last piece is handed on even when empty
  size_t used = 0;
  // Where the rows of the piece end, just behind each line feed's bytes,
  // and the column there.
  uint16_t row_ends[kMostRowEndsPerPiece];
  int row_end_columns[kMostRowEndsPerPiece];
  size_t rows = 0;
  // The break key cut the write: only the rest of its row is still shown.
  bool finishing = false;
  // Hands the piece on; false when the codes after it are to be dropped.
  const auto hand_on = [&]() -> bool {
    const ScreenWriteEnd sent = emit(out, used, finishing);
    if (finishing) return sent.written == used;
    if (!sent.cut_by_break) return true;
    const size_t cut = sent.written;
    for (size_t r = 0; r < rows; ++r) {
      if (row_ends[r] < cut) continue;
      if (row_ends[r] > cut) emit(out + cut, row_ends[r] - cut, true);
      column = row_end_columns[r];  // where the cursor stands: nothing after shows
      return false;
    }
    finishing = emit(out + cut, used - cut, true).written == used - cut;
    return finishing;
  };
  // Locals, which the bytes stored cannot alias, for the quick way.
  int at = column;
  int end = quick_end;
  for (size_t i = 0; i < count; ++i) {
    if (used > sizeof out - kMostBytesPerCode || rows == kMostRowEndsPerPiece) {
      column = at;
      if (!hand_on()) return;
      used = 0;
      rows = 0;
      at = column;
      end = quick_end;
    }
    const uint8_t code = codes[i];
    if (GlyphIsItsByte(code) && at + 1 < end) {
      out[used++] = static_cast<char>(code);
      ++at;
      continue;
    }
    column = at;
    used += encode(code, out + used);
    at = column;
    end = quick_end;
    if (code == kLineFeed) {
      if (finishing) {
        emit(out, used, true);
        return;
      }
      row_ends[rows] = static_cast<uint16_t>(used);
      row_end_columns[rows++] = at;
    }
  }
  column = at;
  hand_on();
}

}  // namespace kvn
