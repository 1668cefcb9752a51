// The display's character set: every byte 0 to 255 as the glyph a PC shows
// for it (code page 437), and back from a typed character to its byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvn {

// Writes the UTF-8 form of the glyph for `byte` to `out` (room for 3 bytes)
// and returns its length.
size_t AppendGlyphUtf8(uint8_t byte, char* out);

// True for the printable ASCII codes (20h to 7Eh), whose glyph is the
// character itself, the one byte that AppendGlyphUtf8 writes for them: the
// devices' quick way for most of a screen's text.
constexpr bool GlyphIsItsByte(uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

// One character of UTF-8 text, read from the start of `bytes` (`count` of
// them, at least one), strictly: no overlong form, no surrogate, nothing
// beyond U+10FFFF.
enum class Utf8Read {
  kCharacter,  // `code` holds it, and it took `used` bytes
  kMalformed,  // no well-formed character: `used` bytes are to be dropped,
               // the byte that broke off a sequence not among them
  kShort,      // the character runs past `count`
};
[[nodiscard]] Utf8Read ReadUtf8(const uint8_t* bytes, size_t count, size_t& used, char32_t& code);

// One typed character in UTF-8, read from the start of `bytes` (`count`
// of them, the first 80h or above) as both input devices read it.
enum class TypedCharacter {
  kByte,      // a character that code page 437 has: `byte` holds it
  kDropped,   // no such character, or no well-formed start of one
  kNeedMore,  // the character runs past `count`
};
// `used` is the number of bytes the character took (kByte) or the bytes to
// drop (kDropped); a byte that broke off a sequence is not among them, so
// it is read again as what it is.
[[nodiscard]] TypedCharacter Cp437FromUtf8(const uint8_t* bytes, size_t count, size_t& used,
                                           uint8_t& byte);

}  // namespace kvn
