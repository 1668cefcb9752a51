// The game's record files as test fixtures: records whose every byte is told
// apart, written to and read back from files, and compared byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn::test {

// A country whose bytes follow PatternBytes(761, seed), with the named
// fields set and every component's Researched flag off (so that the daily
// aging clears nothing unless a test sets a flag).
PlayerRecord MakeCountry(uint8_t seed, int16_t satellites, int16_t sats_used_today,
                         int16_t days_since_bid);
// Messages and spy groups as the sample game builds them.
using sample::MakeMessage;
using sample::MakeSpy;

template <typename Record>
std::string Bytes(const Record& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

template <typename Record>
std::string Bytes(const std::vector<Record>& records) {
  std::string bytes;
  for (const Record& r : records) bytes += Bytes(r);
  return bytes;
}

template <typename Record>
void WriteRecords(const std::string& name, const std::vector<Record>& records) {
  WriteBytes(name, Bytes(records));
}

// The whole records of a file; a trailing partial record is left out.
template <typename Record>
std::vector<Record> ReadRecords(const std::string& name) {
  const std::string bytes = ReadBytes(name);
  std::vector<Record> records(bytes.size() / sizeof(Record));
  if (!records.empty()) std::memcpy(records.data(), bytes.data(), records.size() * sizeof(Record));
  return records;
}

}  // namespace kvn::test
