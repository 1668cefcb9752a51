// The field encodings of the game's binary records.
//
// Every field type is a struct of bytes with alignment 1, so records built
// from them are packed exactly as the files store them, whatever the host.
//  - Int16Le: 16-bit signed integer, little-endian, two's complement. Storing
//    keeps the low 16 bits of the value (40000 reads back as -25536).
//  - Flag byte: 0 is off, any other value on; written as 1 or 0.
//  - ShortString<N>: a length byte (0 to N) and N character bytes. Storing
//    keeps at most N characters and leaves the unused bytes as they were; a
//    stored length above N reads as N, so no read goes past the field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kvn {

struct Int16Le {
  uint8_t bytes[2];
};
static_assert(sizeof(Int16Le) == 2 && alignof(Int16Le) == 1);

inline int16_t Load16(const Int16Le& field) {
  return static_cast<int16_t>(static_cast<uint16_t>(field.bytes[0] | (field.bytes[1] << 8)));
}

inline void Store16(Int16Le& field, int32_t value) {
  const auto low = static_cast<uint16_t>(static_cast<uint32_t>(value));
  field.bytes[0] = static_cast<uint8_t>(low & 0xFF);
  field.bytes[1] = static_cast<uint8_t>(low >> 8);
}

inline bool FlagOn(uint8_t flag) { return flag != 0; }
inline void StoreFlag(uint8_t& flag, bool on) { flag = on ? 1 : 0; }

template <int N>
struct ShortString {
  static_assert(N >= 1 && N <= 255);
  static constexpr int kCapacity = N;
  uint8_t length;
  uint8_t chars[N];
};

template <int N>
std::string_view View(const ShortString<N>& s) {
  const int length = std::min<int>(s.length, N);
  return std::string_view(reinterpret_cast<const char*>(s.chars), static_cast<size_t>(length));
}

template <int N>
void Store(ShortString<N>& s, std::string_view value) {
  const size_t length = std::min<size_t>(value.size(), N);
  if (length > 0) std::memmove(s.chars, value.data(), length);
  s.length = static_cast<uint8_t>(length);
}

// The text that line reads give back: a ShortString of capacity 255 (the
// most any read asks for), held on the stack.
using LineText = ShortString<255>;

}  // namespace kvn
