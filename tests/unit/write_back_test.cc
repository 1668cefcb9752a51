// The editor's write-back: the merge by the record layouts' fields (which
// field a change belongs to, what is kept, which change meets another), the
// fields' names in the conflict line, and the write-back that gives up on a
// lock held for the whole of its (short) limit with nothing written.
#include "sysedit/write_back.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/console/console.h"
#include "common/files/game_lock.h"
#include "common/files/record_file.h"
#include "common/records/field_codec.h"
#include "tests/support/model_device.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::ReadBytes;
using test::RunOnModel;
using test::ScreenRows;
using test::TempDir;
using test::WriteBytes;

// A view of the record's own bytes, not a copy, so the pointer lasts no longer than the record.
// The tests pass named locals for that reason.
template <typename Record>
const uint8_t* BytesOf(const Record& record) {
  return reinterpret_cast<const uint8_t*>(&record);
}

std::string FieldName(const RecordFieldBytes& field) {
  char name[48];
  FormatFieldName(field, name, sizeof name);
  return name;
}

// The first sample country, built afresh on each call with the same bytes. The cases below count
// on its values: SatsUsedToday 1, DaysSinceBid 0, Money 1250, slot 3 researched, developed and
// produced but not sabotaged. Storing a value that is already there would be no change at all.
PlayerRecord SampleCountry() { return sample::SamplePlayers().at(0); }

// A change to a country: what one side does to its copy.
using CountryChange = std::function<void(PlayerRecord&)>;

// Each row gives two changes to the same starting country and what their merge must be. kUnchanged
// speaks of the file, not of the operator: it is expected where the file still holds the starting
// record. kMerged is expected where the file differs but no field clashes, even when the operator
// changed nothing.
TEST(MergeRecordTest, ACountryIsMergedFieldByField) {
  const CountryChange none = [](PlayerRecord&) {};
  const struct {
    const char* name;
    CountryChange mine;   // the operator's edit
    CountryChange other;  // another program's, in the file meanwhile
    MergeOutcome outcome;
    const char* conflict;  // the field named, or nullptr
    // Applied to a fresh starting record to get the whole merged record. Rows that expect a
    // conflict leave it null, and calling an empty std::function throws, so the loop must skip it
    // for them.
    CountryChange expected;
  } cases[] = {
      {"nobody else changed it: the operator's copy",
       [](PlayerRecord& r) { Store16(r.Money, 2500); }, none, MergeOutcome::kUnchanged, nullptr,
       [](PlayerRecord& r) { Store16(r.Money, 2500); }},
      {"the operator changed nothing: the file's record", none,
       [](PlayerRecord& r) { Store16(r.DaysSinceBid, 9); }, MergeOutcome::kMerged, nullptr,
       [](PlayerRecord& r) { Store16(r.DaysSinceBid, 9); }},
      {"two fields, one each: both kept", [](PlayerRecord& r) { Store16(r.Money, 2500); },
       [](PlayerRecord& r) {
         Store16(r.SatsUsedToday, 0);
         Store16(r.DaysSinceBid, 9);
       },
       MergeOutcome::kMerged, nullptr,
       [](PlayerRecord& r) {
         Store16(r.Money, 2500);
         Store16(r.SatsUsedToday, 0);
         Store16(r.DaysSinceBid, 9);
       }},
      {"one field on both sides", [](PlayerRecord& r) { Store16(r.Money, 2500); },
       [](PlayerRecord& r) { Store16(r.Money, 1); }, MergeOutcome::kConflict, "Money", nullptr},
      {"one field made the same on both sides: no conflict",
       [](PlayerRecord& r) { Store16(r.Money, 7); }, [](PlayerRecord& r) { Store16(r.Money, 7); },
       MergeOutcome::kMerged, nullptr, [](PlayerRecord& r) { Store16(r.Money, 7); }},
      {"the first field met in the layout is named",
       [](PlayerRecord& r) {
         // Money is stored first here, but the table lists Alias second and Money last. The layout
         // decides which field is named, not the order of the edits.
         Store16(r.Money, 1);
         Store(r.Alias, "Mine");
       },
       [](PlayerRecord& r) {
         Store16(r.Money, 2);
         Store(r.Alias, "Theirs");
       },
       MergeOutcome::kConflict, "Alias", nullptr},
      // The bytes behind a name's length belong to the name.
      {"a name's unused bytes changed by the other",
       [](PlayerRecord& r) { Store(r.RealName, "New"); },
       [](PlayerRecord& r) { r.RealName.chars[49] ^= 0x55; }, MergeOutcome::kConflict, "RealName",
       nullptr},
      {"two flags of one component, one each", [](PlayerRecord& r) { Slot(r, 3).Researched = 0; },
       [](PlayerRecord& r) { Slot(r, 3).Sabotaged = 1; }, MergeOutcome::kMerged, nullptr,
       [](PlayerRecord& r) {
         // Researched goes from 1 to 0 on one side and Sabotaged from 0 to 1 on the other. A merge
         // that compared whole slots would report a conflict here.
         Slot(r, 3).Researched = 0;
         Slot(r, 3).Sabotaged = 1;
       }},
      {"a component's flag on both sides", [](PlayerRecord& r) { Slot(r, 3).Developed = 0; },
       [](PlayerRecord& r) { Slot(r, 3).Developed = 2; }, MergeOutcome::kConflict,
       "Components3.Developed", nullptr},
      {"the component names, their bytes not interpreted and slot 18 are fields too",
       [](PlayerRecord& r) { Slot(r, 17).Installed = 1; },
       [](PlayerRecord& r) {
         Store(Slot(r, 17).Name, "Renamed");
         Slot(r, 17).NotInterpreted[1] ^= 1;
         // Slot 18 is a single field of 33 bytes in the table, so changing one flag in it makes
         // the whole slot the other program's.
         Slot(r, 18).Produced ^= 1;
         r.NotInterpreted[0] ^= 1;
       },
       MergeOutcome::kMerged, nullptr,
       [](PlayerRecord& r) {
         Slot(r, 17).Installed = 1;
         Store(Slot(r, 17).Name, "Renamed");
         Slot(r, 17).NotInterpreted[1] ^= 1;
         Slot(r, 18).Produced ^= 1;
         r.NotInterpreted[0] ^= 1;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PlayerRecord start = SampleCountry();
    PlayerRecord mine = start;
    c.mine(mine);
    PlayerRecord now = start;
    c.other(now);
    PlayerRecord out;
    // Filled beforehand so that a byte the merge left unwritten shows up in the comparison below,
    // rather than holding whatever was on the stack.
    std::memset(&out, 0xEE, sizeof out);
    const RecordMerge merge = MergeRecord(kPlayerFields, BytesOf(start), BytesOf(mine),
                                          BytesOf(now), reinterpret_cast<uint8_t*>(&out));
    EXPECT_EQ(merge.outcome, c.outcome);
    if (c.conflict != nullptr) {
      // Has to come before the pointer is followed. A failing ASSERT leaves the whole test
      // function, so the rows after it do not run.
      ASSERT_NE(merge.conflict, nullptr);
      EXPECT_EQ(FieldName(*merge.conflict), c.conflict);
      continue;
    }
    EXPECT_EQ(merge.conflict, nullptr);
    PlayerRecord expected = start;
    c.expected(expected);
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
  }
}

// A flag stored as 2 reads as set; the component editor writes it back as
// 1 when the operator answers 1: that is a change of the operator's.
TEST(MergeRecordTest, AFlagStoredAs2AndWrittenAs1IsTheOperatorsChange) {
  PlayerRecord start = SampleCountry();
  // One flag gets three different bytes: 2 at the start, 1 from the operator, 0 in the file. A
  // merge that took 2 and 1 for the same "set" would see no edit by the operator and let the 0 win
  // without a conflict.
  Slot(start, 5).Researched = 2;
  PlayerRecord mine = start;
  Slot(mine, 5).Researched = 1;
  PlayerRecord now = start;
  Slot(now, 5).Researched = 0;
  PlayerRecord out;
  const RecordMerge merge = MergeRecord(kPlayerFields, BytesOf(start), BytesOf(mine), BytesOf(now),
                                        reinterpret_cast<uint8_t*>(&out));
  EXPECT_EQ(merge.outcome, MergeOutcome::kConflict);
  ASSERT_NE(merge.conflict, nullptr);
  EXPECT_EQ(FieldName(*merge.conflict), "Components5.Researched");
}

TEST(MergeRecordTest, SpyAndMessageRecordsByTheirThreeFields) {
  const SpyRecord start = sample::MakeSpy(3, 4, 5);
  {
    SCOPED_TRACE("a spy group: InCountry and NumberAlive, one each");
    // NumberAlive goes from 5 to 0 here and InCountry from 4 to 6 in the file, so the merged group
    // is 3, 6, 0.
    const SpyRecord mine = sample::MakeSpy(3, 4, 0);
    const SpyRecord now = sample::MakeSpy(3, 6, 5);
    SpyRecord out;
    const RecordMerge merge = MergeRecord(kSpyFields, BytesOf(start), BytesOf(mine), BytesOf(now),
                                          reinterpret_cast<uint8_t*>(&out));
    EXPECT_EQ(merge.outcome, MergeOutcome::kMerged);
    const SpyRecord expected = sample::MakeSpy(3, 6, 0);
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
  }
  {
    SCOPED_TRACE("a spy group: NumberAlive on both sides");
    const SpyRecord mine = sample::MakeSpy(3, 4, 0);
    const SpyRecord now = sample::MakeSpy(3, 4, 4);
    SpyRecord out;
    const RecordMerge merge = MergeRecord(kSpyFields, BytesOf(start), BytesOf(mine), BytesOf(now),
                                          reinterpret_cast<uint8_t*>(&out));
    EXPECT_EQ(merge.outcome, MergeOutcome::kConflict);
    ASSERT_NE(merge.conflict, nullptr);
    EXPECT_EQ(FieldName(*merge.conflict), "NumberAlive");
  }
  {
    SCOPED_TRACE("a message: the text and the addressee, one each; then the addressee on both");
    const MessageRecord first = sample::MakeMessage(2, 5, "Hello there");
    MessageRecord mine = first;
    Store16(mine.ToCountry, -1);
    MessageRecord now = first;
    Store(now.Text, "Hi");
    MessageRecord out;
    RecordMerge merge = MergeRecord(kMessageFields, BytesOf(first), BytesOf(mine), BytesOf(now),
                                    reinterpret_cast<uint8_t*>(&out));
    EXPECT_EQ(merge.outcome, MergeOutcome::kMerged);
    // Starts from the file's copy, since Text comes from there as one field: the length byte, the
    // characters and the bytes behind them. Only the addressee is the operator's.
    MessageRecord expected = now;
    Store16(expected.ToCountry, -1);
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
    // Changed only after expected was copied from it. The addressee now has three values, 5 at the
    // start, -1 from the operator and 7 in the file, while the text has still changed on one side
    // alone.
    Store16(now.ToCountry, 7);
    merge = MergeRecord(kMessageFields, BytesOf(first), BytesOf(mine), BytesOf(now),
                        reinterpret_cast<uint8_t*>(&out));
    EXPECT_EQ(merge.outcome, MergeOutcome::kConflict);
    ASSERT_NE(merge.conflict, nullptr);
    EXPECT_EQ(FieldName(*merge.conflict), "ToCountry");
  }
}

TEST(RecordFieldTableTest, EachFieldIsNamedAsTheLayoutNamesIt) {
  std::vector<std::string> names;
  for (const RecordFieldBytes& field : kPlayerFields) names.push_back(FieldName(field));
  // The count is 9 fields before the slots, 7 for each of slots 1 to 17 (name, five flags,
  // uninterpreted bytes), one for slot 18 and one for Money: 9 + 119 + 1 + 1. The ASSERT guards
  // the fixed indexes below against a shorter table.
  ASSERT_EQ(names.size(), 130u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 10),
            (std::vector<std::string>{"RealName", "Alias", "CountryName", "Security", "Technology",
                                      "Satelites", "SatsUsedToday", "DaysSinceBid",
                                      "NotInterpreted", "Components1.Name"}));
  EXPECT_EQ(names[16], "Components2.Name");
  EXPECT_EQ(names[127], "Components17.NotInterpreted");
  EXPECT_EQ(names[128], "Components18");
  EXPECT_EQ(names[129], "Money");
  // Slots take 33 bytes each and the first starts at offset 165, behind the two uninterpreted
  // bytes: 165 + 17 * 33 = 726.
  EXPECT_EQ(kPlayerFields[128].offset, 726);
  EXPECT_EQ(kPlayerFields[128].size, 33);
  EXPECT_EQ(FieldName(kMessageFields[2]), "Text");
  EXPECT_EQ(kMessageFields[2].size, 75) << "the length byte and all 74 characters";
}

// The lock held elsewhere for the whole of a short limit: the editor says
// that it waits, then that another program works on the game, and writes
// nothing; it returns to its caller, the menu, with no failure.
TEST(WriteBackTest, ALockHeldForTheWholeLimitIsGivenUpOnWithNothingWritten) {
  TempDir dir;
  const SpyRecord start = sample::MakeSpy(1, 2, 3);
  WriteBytes("KVNSPY.DAT", std::string(reinterpret_cast<const char*>(&start), sizeof start));
  GameLock holder;
  // Taken before the editor's code runs and released after it, so the lock is held for the whole
  // of the wait. If it could not be taken the rest would prove nothing, hence the ASSERT.
  ASSERT_EQ(TryLockGame(holder), GameLockState::kTaken);
  test::ModelDevice device;
  // Starts as true, so that the false checked below must come from WriteBackRecord.
  test::ProgramValue<bool> written(true);
  const int exit_code = RunOnModel(device, IoCheck::kChecked, [&] {
    RecordFile file;
    OpenRecordFile(file, "KVNSPY.DAT", kSpyRecordSize);
    // NumberAlive goes from 3 to 0, a real edit, so a write that went through would change the
    // file's bytes and fail the last check.
    const SpyRecord mine = sample::MakeSpy(1, 2, 0);
    *written = WriteBackRecord(file, kWrittenSpyRecord, 1, BytesOf(start), BytesOf(mine), 200);
    CloseRecordFile(file);
  });
  UnlockGame(holder);
  EXPECT_EQ(exit_code, -1) << "no failure ends the editor";
  EXPECT_FALSE(*written);
  EXPECT_EQ(ScreenRows(device.screen),
            (std::vector<std::string>{
                "Another program is working on this game; waiting up to 200 milliseconds.",
                "Another program is working on this game."}));
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"),
            std::string(reinterpret_cast<const char*>(&start), sizeof start));
}

}  // namespace
}  // namespace kvn
