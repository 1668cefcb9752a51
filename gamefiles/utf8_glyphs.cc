/*
 * Builds the table of all 256 glyphs on the first call and hands out the same table afterwards; it
 * is never changed once built.
 */
#include "gamefiles/utf8_glyphs.h"

#include "common/console/cp437.h"

namespace kvn {
namespace {

struct GlyphTable {
  Utf8Glyph glyphs[256];
  GlyphTable() {
    for (int byte = 0; byte < 256; ++byte) {
      Utf8Glyph& glyph = glyphs[byte];
      glyph.length = static_cast<uint8_t>(AppendGlyphUtf8(static_cast<uint8_t>(byte), glyph.bytes));
      glyph.csv_quoted = false;
      glyph.json_escaped = false;
      for (int i = 0; i < glyph.length; ++i) {
        const char c = glyph.bytes[i];
        if (c == ',' || c == '"' || c == '\r' || c == '\n') glyph.csv_quoted = true;
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // pass for control characters.
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
          glyph.json_escaped = true;
      }
    }
  }
};

}  // namespace

const Utf8Glyph* Utf8Glyphs() {
  static const GlyphTable table;
  return table.glyphs;
}

}  // namespace kvn
