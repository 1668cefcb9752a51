// Writing screen output to the terminal or the standard output, for both
// console devices: the bytes of one write gathered into pieces, and each
// piece handed to the descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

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
template <typename Encode, typename Emit>
void EncodeScreenBytes(const uint8_t* codes, size_t count, Encode encode, Emit emit) {
  char out[4096];
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) {
    if (used > sizeof out - kMostBytesPerCode) {
      emit(out, used);
      used = 0;
    }
    used += encode(codes[i], out + used);
  }
  emit(out, used);
}

}  // namespace kvn
