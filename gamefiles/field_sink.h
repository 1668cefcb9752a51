// Where the fields of the game's records go when they are exported: a
// record is a row of named fields, numbers or texts, and one list of
// items (a country's components), each item a group of named fields. The
// writers of CSV (csv_writer.h) and of JSON Lines (json_lines_writer.h)
// take them; record_fields.h hands every field of a record over.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvn {

class FieldSink {
 public:
  virtual ~FieldSink() = default;
  // `record` is the record's 1-based number in its file.
  virtual void BeginRecord(int64_t record) = 0;
  virtual void Number(const char* name, int64_t value) = 0;
  // The characters of a text, one byte each, in code page 437.
  virtual void Text(const char* name, const uint8_t* chars, size_t length) = 0;
  virtual void BeginList(const char* name) = 0;
  // Item `number` (from 1) of the open list.
  virtual void BeginItem(int number) = 0;
  virtual void EndItem() = 0;
  virtual void EndList() = 0;
  virtual void EndRecord() = 0;
};

}  // namespace kvn
