/*
 * Turns the field calls for one record into a line of CSV in a shared OutputBuffer. The header
 * writer uses the names and drops the values; the row writer does the reverse, so columns line up
 * only when both receive the same calls in the same order. The record number always comes first in
 * a row, which lets each later field write its own comma in front.
 */
#include "gamefiles/csv_writer.h"

#include "gamefiles/utf8_glyphs.h"

namespace kvn {

size_t FormatInteger(int64_t value, char* out) {
  char digits[20];
  size_t count = 0;
  // Negating as unsigned keeps the lowest int64_t defined: its magnitude, 9223372036854775808,
  // does not fit in an int64_t.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t length = 0;
  if (value < 0) out[length++] = '-';
  while (count > 0) out[length++] = digits[--count];
  return length;
}

void CsvHeaderWriter::BeginRecord(int64_t) {
  first_ = true;
  Column("record");
}

void CsvHeaderWriter::Column(const char* name) {
  if (!first_) out_.Append(',');
  first_ = false;
  // The names are the layouts' own: letters, digits and dots, never quoted.
  const std::string column = prefix_ + name;
  out_.Append(column.data(), column.size());
}

void CsvHeaderWriter::Number(const char* name, int64_t) { Column(name); }

void CsvHeaderWriter::Text(const char* name, const uint8_t*, size_t) { Column(name); }

void CsvHeaderWriter::BeginList(const char* name) { list_ = name; }

void CsvHeaderWriter::BeginItem(int number) { prefix_ = list_ + std::to_string(number) + "."; }

void CsvHeaderWriter::EndList() { prefix_.clear(); }

void CsvHeaderWriter::EndRecord() { out_.Append('\n'); }

void CsvRowWriter::BeginRecord(int64_t record) {
  // 20 bytes hold the longest value, a minus sign and 19 digits; Number reserves one more for its
  // comma.
  char* at = out_.Reserve(20);
  out_.Commit(FormatInteger(record, at));
}

void CsvRowWriter::Number(const char*, int64_t value) {
  char* at = out_.Reserve(21);
  at[0] = ',';
  out_.Commit(1 + FormatInteger(value, at + 1));
}

void CsvRowWriter::Text(const char*, const uint8_t* chars, size_t length) {
  const Utf8Glyph* glyphs = Utf8Glyphs();
  bool quoted = false;
  for (size_t i = 0; i < length; ++i) quoted |= glyphs[chars[i]].csv_quoted;
  // At most 3 bytes a character, each quote doubled, and the quotes.
  char* at = out_.Reserve(4 + 6 * length);
  char* const start = at;
  *at++ = ',';
  if (quoted) *at++ = '"';
  for (size_t i = 0; i < length; ++i) {
    const Utf8Glyph& glyph = glyphs[chars[i]];
    for (int b = 0; b < glyph.length; ++b) {
      // Inside a quoted field a quote is written twice: the text a"b goes out as ,"a""b" with its
      // leading comma.
      if (quoted && glyph.bytes[b] == '"') *at++ = '"';
      *at++ = glyph.bytes[b];
    }
  }
  if (quoted) *at++ = '"';
  out_.Commit(static_cast<size_t>(at - start));
}

void CsvRowWriter::EndRecord() { out_.Append('\n'); }

}  // namespace kvn
