// CSV of the game's records: a header row of the column names, then one row
// a record, each line ended by LF; the fields of a list's items are
// columns of their own, named after the list, the item's number and the
// field ("Components1.Name"). Texts are UTF-8, and a field that holds a
// comma, a double quote, CR or LF is written in double quotes with every
// double quote doubled (RFC 4180); numbers are written as they are.
#pragma once

#include <string>

#include "gamefiles/field_sink.h"
#include "gamefiles/output_buffer.h"

namespace kvn {

// Writes the names of the fields handed over, as the header row.
class CsvHeaderWriter final : public FieldSink {
 public:
  explicit CsvHeaderWriter(OutputBuffer& out) : out_(out) {}
  void BeginRecord(int64_t record) override;
  void Number(const char* name, int64_t value) override;
  void Text(const char* name, const uint8_t* chars, size_t length) override;
  void BeginList(const char* name) override;
  void BeginItem(int number) override;
  void EndItem() override {}
  void EndList() override;
  void EndRecord() override;

 private:
  void Column(const char* name);
  OutputBuffer& out_;
  bool first_ = true;
  std::string prefix_;  // "Components1." inside an item
  std::string list_;
};

// Writes the values of the fields handed over, as a row.
class CsvRowWriter final : public FieldSink {
 public:
  explicit CsvRowWriter(OutputBuffer& out) : out_(out) {}
  void BeginRecord(int64_t record) override;
  void Number(const char* name, int64_t value) override;
  void Text(const char* name, const uint8_t* chars, size_t length) override;
  void BeginList(const char*) override {}
  void BeginItem(int) override {}
  void EndItem() override {}
  void EndList() override {}
  void EndRecord() override;

 private:
  OutputBuffer& out_;
};

// The decimal digits of `value`, into `out` (room for 20); their number.
size_t FormatInteger(int64_t value, char* out);

}  // namespace kvn
