/*
 * Turns the calls of a FieldSink into JSON text in an OutputBuffer. A record is opened, given its
 * fields and lists, and closed; the caller must keep that nesting, since nothing here checks it.
 * The one flag first_ decides where commas go, and it is enough because closing an item or a list
 * sets it again for what encloses it.
 */
#include "gamefiles/json_lines_writer.h"

#include <cstdio>
#include <cstring>

#include "gamefiles/csv_writer.h"
#include "gamefiles/utf8_glyphs.h"

namespace kvn {

void JsonLinesWriter::Key(const char* name) {
  // The names are the layouts' own: letters and digits, never escaped.
  const size_t length = std::strlen(name);
  // Comma, two quotes and colon take 4 bytes beside the name, so one is spare.
  char* at = out_.Reserve(length + 5);
  char* const start = at;
  if (!first_) *at++ = ',';
  first_ = false;
  *at++ = '"';
  std::memcpy(at, name, length);
  at += length;
  *at++ = '"';
  *at++ = ':';
  out_.Commit(static_cast<size_t>(at - start));
}

void JsonLinesWriter::BeginRecord(int64_t record) {
  out_.Append('{');
  first_ = true;
  Number("record", record);
}

void JsonLinesWriter::Number(const char* name, int64_t value) {
  Key(name);
  // The longest value, -9223372036854775808, has 20 characters.
  char* at = out_.Reserve(20);
  out_.Commit(FormatInteger(value, at));
}

void JsonLinesWriter::Text(const char* name, const uint8_t* chars, size_t length) {
  Key(name);
  const Utf8Glyph* glyphs = Utf8Glyphs();
  // At most 6 bytes a character (\u00XX), and the quotes.
  char* at = out_.Reserve(2 + 6 * length);
  char* const start = at;
  *at++ = '"';
  for (size_t i = 0; i < length; ++i) {
    const Utf8Glyph& glyph = glyphs[chars[i]];
    for (int b = 0; b < glyph.length; ++b) {
      const char c = glyph.bytes[b];
      if (!glyph.json_escaped || (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20)) {
        *at++ = c;
      } else if (c == '"' || c == '\\') {
        *at++ = '\\';
        *at++ = c;
      } else {
        // The terminating zero is a seventh byte; the next character or the closing quote
        // overwrites it, so the reserved room suffices.
        std::snprintf(at, 7, "\\u%04x", static_cast<unsigned char>(c));
        at += 6;
      }
    }
  }
  *at++ = '"';
  out_.Commit(static_cast<size_t>(at - start));
}

void JsonLinesWriter::BeginList(const char* name) {
  Key(name);
  out_.Append('[');
  first_ = true;
}

void JsonLinesWriter::BeginItem(int) {
  if (!first_) out_.Append(',');
  out_.Append('{');
  first_ = true;
}

void JsonLinesWriter::EndItem() {
  out_.Append('}');
  first_ = false;
}

void JsonLinesWriter::EndList() {
  out_.Append(']');
  // False even after an empty list: the list itself is a member, so the next key needs a comma.
  first_ = false;
}

void JsonLinesWriter::EndRecord() { out_.Append("}\n", 2); }

}  // namespace kvn
