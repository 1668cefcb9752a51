// Writing screen output to the terminal or the standard output, for both
// console devices: the bytes of one write gathered into pieces, and each
// piece handed to the descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/console/cp437.h"

namespace kvn {

// Writes all of `data` to `fd`. A write stalled by a terminal that does not
// read is given up when the break key is pressed, and a failing descriptor
// (a terminal that is gone, a closed pipe) drops the rest: screen output is
// lost then, the work goes on. With `last_words`, each write waits at most
// a moment for the descriptor instead, whatever the break key does.
void WriteScreenBytes(int fd, const char* data, size_t length, bool last_words);

// The most bytes a device turns one display code into.
inline constexpr size_t kMostBytesPerCode = 8;

// Turns the display codes of one write into a device's bytes and hands them
// on in pieces of up to 4 KiB: `encode(code, out)` stores the bytes for one
// code at `out` (room for kMostBytesPerCode) and returns how many, and
// `emit(data, length)` takes each piece, the last one even when empty.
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
  char out[4096];
  size_t used = 0;
  // Locals, which the bytes stored cannot alias, for the quick way.
  int at = column;
  int end = quick_end;
  for (size_t i = 0; i < count; ++i) {
    if (used > sizeof out - kMostBytesPerCode) {
      column = at;
      emit(out, used);
      used = 0;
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
  }
  column = at;
  emit(out, used);
}

}  // namespace kvn
