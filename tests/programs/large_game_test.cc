// The benchmarks' game and their yardstick: a cut of the largest game holds
// the counts and proportions it claims, and floor-run, the same-transfer
// floor of the daily run, leaves the files as the daily run leaves them
// where no draw is involved.
#include "bench/large_game.h"

#include <gtest/gtest.h>

#include <string>

#include "common/files/record_file.h"
#include "common/records/field_codec.h"
#include "common/records/file_names.h"
#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using bench::GameSize;
using bench::LargeGameSize;
using bench::WriteLargeGame;
using test::AtEnd;
using test::BuiltProgram;
using test::Exists;
using test::FileSize;
using test::ReadBytes;
using test::RecordsIn;
using test::RunProgram;
using test::TempDir;

// Checks the generated game by walking its files record by record, then runs dailymaint and
// floor-run from equal starting files and compares what they leave. ForEachRecord does the
// walking, and the callers count what they look for in the visitor. The comparison writes the game
// twice, so it relies on WriteLargeGame giving the same bytes for the same size. The cut divides
// the full counts: 1000000 messages become 1000.
constexpr int kCut = 1000;

// Calls `visit` with every record of the file.
template <typename Record, typename Visit>
void ForEachRecord(const char* name, int32_t size, Visit visit) {
  RecordFile file;
  // A failed assertion returns from this helper only; the calling test goes on with the counts
  // reached so far.
  ASSERT_EQ(OpenRecordFile(file, name, size), 0) << name;
  // One record is reused for the whole file, so a visitor must copy whatever it wants to keep.
  Record record;
  while (!AtEnd(file)) {
    ASSERT_EQ(ReadRecord(file, record), 0) << name;
    visit(record);
  }
  CloseRecordFile(file);
}

TEST(LargeGameTest, ItsSizesAreTheLargestTheFilesAllowAndTheirCuts) {
  const GameSize full = LargeGameSize(1);
  EXPECT_EQ(full.countries, 32767);
  EXPECT_EQ(full.messages, 1000000);
  EXPECT_EQ(full.spy_groups, 1000000);
  const GameSize tenth = LargeGameSize(10);
  // The division rounds down: 32767 / 10 gives 3276.
  EXPECT_EQ(tenth.countries, 3276);
  EXPECT_EQ(tenth.messages, 100000);
  EXPECT_EQ(tenth.spy_groups, 100000);
}

TEST(LargeGameTest, ACutHoldsFullCountriesAndOneInTenMarkedRecords) {
  TempDir dir;
  const GameSize size = LargeGameSize(kCut);
  ASSERT_EQ(WriteLargeGame(size), 0);
  // The count is widened first so that the product is computed in 64 bits.
  EXPECT_EQ(FileSize(kPlayerFileName), int64_t{size.countries} * kPlayerRecordSize);
  EXPECT_EQ(FileSize(kMailFileName), int64_t{size.messages} * kMessageRecordSize);
  EXPECT_EQ(FileSize(kSpyFileName), int64_t{size.spy_groups} * kSpyRecordSize);
  EXPECT_TRUE(Exists(kDayFileName)) << "the daily run does every step";

  int with_satellites = 0;
  int aged_slots = 0;
  ForEachRecord<PlayerRecord>(kPlayerFileName, kPlayerRecordSize, [&](const PlayerRecord& p) {
    for (int k = 1; k <= kComponentSlots; ++k) {
      EXPECT_FALSE(View(Slot(p, k).Name).empty()) << "every component slot is named";
      // Slots are numbered from 1, and only the first 16 count here, when both flags are on.
      if (k <= 16 && FlagOn(Slot(p, k).Developed) && FlagOn(Slot(p, k).Researched)) ++aged_slots;
    }
    if (Load16(p.Satelites) > 0) ++with_satellites;
  });
  EXPECT_GT(with_satellites, size.countries / 2) << "most countries draw";
  // More than one such slot per country on average is required, though not in each country.
  EXPECT_GT(aged_slots, size.countries) << "slots for the daily run to clear";

  int deleted = 0;
  ForEachRecord<MessageRecord>(kMailFileName, kMessageRecordSize, [&](const MessageRecord& m) {
    if (Load16(m.ToCountry) == kDeletedAddressee) ++deleted;
  });
  // The share is exact: with 1000 messages, 100 must be marked as deleted.
  EXPECT_EQ(deleted, size.messages / 10);
  int dead = 0;
  ForEachRecord<SpyRecord>(kSpyFileName, kSpyRecordSize, [&](const SpyRecord& s) {
    if (Load16(s.NumberAlive) == kDeadGroup) ++dead;
  });
  EXPECT_EQ(dead, size.spy_groups / 10);
}

TEST(FloorRunTest, ItLeavesTheFilesAsTheDailyRunDoesWhereNoDrawIsInvolved) {
  TempDir dir;
  const GameSize size = LargeGameSize(kCut);
  ASSERT_EQ(WriteLargeGame(size), 0);
  // Saved before either program runs, because floor-run must give back the player records as they
  // were generated, not as the daily run changes them.
  const std::string players = ReadBytes(kPlayerFileName);
  ASSERT_EQ(RunProgram(BuiltProgram("dailymaint")).exit_code, 0);
  const std::string daily_spies = ReadBytes(kSpyFileName);

  // The daily run has changed the files, so the whole game is written again to give floor-run the
  // same start.
  ASSERT_EQ(WriteLargeGame(size), 0);
  ASSERT_EQ(RunProgram(BuiltProgram("floor-run")).exit_code, 0);
  EXPECT_EQ(ReadBytes(kSpyFileName), daily_spies) << "the dead groups removed, in order";
  EXPECT_EQ(ReadBytes(kPlayerFileName), players) << "every record written back as it was read";
  int messages = 0;
  ForEachRecord<MessageRecord>(kMailFileName, kMessageRecordSize, [&](const MessageRecord& m) {
    EXPECT_NE(Load16(m.ToCountry), kDeletedAddressee);
    ++messages;
  });
  // With 1000 messages, 100 are deleted and 900 kept, so a count above 900 needs at least one
  // appended message.
  EXPECT_GT(messages, size.messages * 9 / 10) << "the kept messages and the appended ones";
  // The generated game includes a day file, so its absence shows that floor-run removed it.
  EXPECT_FALSE(Exists(kDayFileName));
  EXPECT_FALSE(Exists("SCRAP"));
}

}  // namespace
}  // namespace kvn
