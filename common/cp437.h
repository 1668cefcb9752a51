// The display's character set: every byte 0 to 255 as the glyph a PC shows
// for it (code page 437), and back from a typed character to its byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvn {

// The Unicode code point of the glyph for `byte` (0 shows as a blank).
char16_t Cp437Glyph(uint8_t byte);

// Writes the UTF-8 form of the glyph for `byte` to `out` (room for 3 bytes)
// and returns its length.
size_t AppendGlyphUtf8(uint8_t byte, char* out);

// The byte 80h to FFh whose glyph is `code_point`, or 0 when none is. The
// glyphs of the control bytes are not mapped back: a typed smiley must not
// become Ctrl-A.
uint8_t Cp437FromCodePoint(char32_t code_point);

}  // namespace kvn
