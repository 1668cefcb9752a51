// The screen's glyphs of code page 437 (common/console/cp437.h) as UTF-8,
// looked up a byte at a time for the export of a game's texts, with what
// each needs in a CSV field and in a JSON string.
#pragma once

#include <cstdint>

namespace kvn {

struct Utf8Glyph {
  uint8_t length;     // 1 to 3
  bool csv_quoted;    // holds a comma, a quote, CR or LF: the field is quoted
  bool json_escaped;  // holds a quote, a backslash or a control character
  char bytes[3];
};

// The glyph of every byte 0 to 255, as the screen shows it.
const Utf8Glyph* Utf8Glyphs();

}  // namespace kvn
