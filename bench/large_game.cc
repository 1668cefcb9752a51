/*
 * Builds a synthetic game on disk from counts alone: each record is computed from its 1-based
 * index, so equal sizes ask for equal records. WriteLargeGame hands a maker to WriteRecords for
 * each of the three record files, and one record at a time is built and written. Messages and spy
 * groups refer to countries by number, so their makers also need the country count.
 */
#include "bench/large_game.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/files/record_file.h"
#include "common/files/text_file.h"
#include "common/records/file_names.h"
#include "tools/sample_game.h"

namespace kvn::bench {
namespace {

constexpr int kDeletedEvery = 10;  // one message in ten is deleted
constexpr int kDeadEvery = 10;     // one spy group in ten is dead

// Keeps the first non-zero code: after 0, 5 and 3 it holds 5, so a later error cannot hide the
// earlier one.
struct FirstFailure {
  ResultCode code = 0;
  void Note(ResultCode c) {
    if (code == 0) code = c;
  }
};

// Country i (1-based): names of varied length, most countries owning
// satellites (so most draw), and the components at every stage, with slots
// both researched and developed for the daily run to clear.
PlayerRecord MakeCountry(int32_t i) {
  char real_name[48];
  char alias[48];
  char country_name[52];
  std::snprintf(real_name, sizeof real_name, "Player %d of the Kalvorn league", i);
  std::snprintf(alias, sizeof alias, "Codename %05d", i);
  // The precision i % 25 cuts the 24-character prefix anywhere from nothing to whole: country 7
  // becomes "United Republic 7", country 25 plain "Republic 25".
  std::snprintf(country_name, sizeof country_name, "%.*sRepublic %d", static_cast<int>(i % 25),
                "United Federal Southern ", i);
  sample::CountryFields fields{real_name,
                               alias,
                               country_name,
                               static_cast<int16_t>(i % 90),
                               static_cast<int16_t>(i % 77),
                               static_cast<int16_t>(i % 5),
                               static_cast<int16_t>(i % 3),
                               static_cast<int16_t>(i % 11),
                               static_cast<int16_t>(i * 7 % 5000 - 500)};
  PlayerRecord record = sample::MakePlayer(fields, static_cast<uint8_t>(i));
  // Progress runs from 1 to kComponentSlots, and the second to fourth flags trail it: at progress
  // 4 the first covers slots 1 to 4, the second 1 to 3, the third slot 1, the fourth none. The
  // fifth ignores progress.
  const int progress = static_cast<int>(i % kComponentSlots) + 1;
  for (int k = 1; k <= kComponentSlots; ++k) {
    sample::SetFlags(record, k, k <= progress, k <= progress - 1, k <= progress - 3,
                     k <= progress - 6, k % 7 == i % 7);
  }
  return record;
}

MessageRecord MakeMail(int32_t i, int32_t countries) {
  static const char* const kTexts[] = {
      "Your satellites are over our airspace again. Withdraw them.",
      "One of your spy satelites malfunctioned!",
      "We caught two of your spies last night.",
      "Our scientists report the heat shield test failed. We need your tiles now.",
      "Peace?",
      "",
      "Longhai offers 200 credits for your guidance computer plans.",
  };
  const int texts = sizeof kTexts / sizeof kTexts[0];
  // The remainder plus 1 stays within 1..countries, which at 32767 still fits int16_t. With 100
  // countries, message 20 goes from 21 to 41, while message 13 meets both special cases and gets 0
  // and -1.
  const auto from = static_cast<int16_t>(i % 13 == 0 ? 0 : 1 + i % countries);
  const auto to = static_cast<int16_t>(i % kDeletedEvery == 3 ? -1 : 1 + (i * 7) % countries);
  return sample::MakeMessage(from, to, kTexts[i % texts], static_cast<uint8_t>(i));
}

SpyRecord MakeSpyGroup(int32_t i, int32_t countries) {
  const auto alive = static_cast<int16_t>(i % kDeadEvery == 7 ? 0 : 1 + i % 9);
  return sample::MakeSpy(static_cast<int16_t>(1 + i % countries),
                         static_cast<int16_t>(1 + (i * 3) % countries), alive);
}

// One record at a time, so that the generator stays flat in memory too.
template <typename Record, typename Make>
ResultCode WriteRecords(const char* name, int32_t record_size, int32_t count, Make make) {
  FirstFailure failure;
  RecordFile file;
  failure.Note(CreateRecordFile(file, name, record_size));
  if (failure.code != 0) return failure.code;
  for (int32_t i = 1; i <= count && failure.code == 0; ++i) {
    const Record record = make(i);
    failure.Note(WriteRecord(file, record));
  }
  // Closed even after a failed write; its own code counts only if nothing failed before.
  failure.Note(CloseRecordFile(file));
  return failure.code;
}

}  // namespace

GameSize LargeGameSize(int32_t divisor) {
  if (divisor < 1) divisor = 1;
  return GameSize{kLargestCountries / divisor, kLargeMessages / divisor, kLargeSpyGroups / divisor};
}

ResultCode WriteLargeGame(const GameSize& size) {
  FirstFailure failure;
  // Only the makers see this raised count, which keeps their modulus from being zero; the player
  // file still gets size.countries records, possibly none.
  const int32_t countries = size.countries < 1 ? 1 : size.countries;
  failure.Note(
      WriteRecords<PlayerRecord>(kPlayerFileName, kPlayerRecordSize, size.countries, MakeCountry));
  failure.Note(WriteRecords<MessageRecord>(kMailFileName, kMessageRecordSize, size.messages,
                                           [&](int32_t i) { return MakeMail(i, countries); }));
  failure.Note(WriteRecords<SpyRecord>(kSpyFileName, kSpyRecordSize, size.spy_groups,
                                       [&](int32_t i) { return MakeSpyGroup(i, countries); }));
  failure.Note(sample::WriteConfiguration(sample::kSampleLogName));
  failure.Note(sample::WriteTextLines(sample::kSampleLogName, sample::SampleLogLines()));
  const std::string day[] = {"day 1"};
  failure.Note(sample::WriteTextLines(kDayFileName, day));
  return failure.code;
}

}  // namespace kvn::bench
