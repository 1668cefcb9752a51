// JSON Lines of the game's records: one JSON object a record on a line of
// its own, ended by LF, with "record" first and then every field by its
// name; a list's items are an array of objects ("Components": [{"Name":
// ..., "Researched": 0, ...}, ...]). Texts are UTF-8 strings, escaped as
// JSON requires; numbers are JSON numbers.
#pragma once

#include "gamefiles/field_sink.h"
#include "gamefiles/output_buffer.h"

namespace kvn {

class JsonLinesWriter final : public FieldSink {
 public:
  explicit JsonLinesWriter(OutputBuffer& out) : out_(out) {}
  void BeginRecord(int64_t record) override;
  void Number(const char* name, int64_t value) override;
  void Text(const char* name, const uint8_t* chars, size_t length) override;
  void BeginList(const char* name) override;
  void BeginItem(int number) override;
  void EndItem() override;
  void EndList() override;
  void EndRecord() override;

 private:
  // `"name": `, behind a comma unless it is the first of its object.
  void Key(const char* name);
  OutputBuffer& out_;
  bool first_ = true;  // no member of the open object written yet
};

}  // namespace kvn
