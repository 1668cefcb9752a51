// The daily run's work, on a small game with the clock injected: what
// each country, message and spy group becomes, what the screen shows, and
// the exit code; then a second run on the same day.
#include "dailymaint/daily_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/records/field_codec.h"
#include "tests/support/batch_run.h"
#include "tests/support/daily_fixture.h"
#include "tests/support/faulty_file_system.h"

namespace kvn {
namespace {

using test::Bytes;
using test::DailyRun;
using test::Exists;
using test::MakeCountry;
using test::MakeStandardGame;
using test::ReadBytes;
using test::ReadRecords;
using test::RunDaily;
using test::SameBytes;
using test::StandardGame;
using test::TempDir;
using test::WriteBytes;
using test::WriteGame;
using test::WriteRecords;

// One dot for each record processed.
std::string Dots(size_t count) { return std::string(count, '.'); }

// The record as the run must leave it: the daily counters set, everything
// else as in `country`.
PlayerRecord Aged(PlayerRecord country, int16_t satellites, int16_t days_since_bid) {
  Store16(country.Satelites, satellites);
  Store16(country.SatsUsedToday, 0);
  Store16(country.DaysSinceBid, days_since_bid);
  return country;
}

// The bytes of an automatic message up to the end of its text; the bytes
// behind the text are filler.
std::string AutomaticMessagePrefix(int16_t to) {
  std::string prefix = {0, 0, static_cast<char>(to & 0xFF), static_cast<char>((to >> 8) & 0xFF),
                        40};
  return prefix + "One of your spy satelites malfunctioned!";
}

void ExpectCountries(const std::vector<PlayerRecord>& expected) {
  const auto actual = ReadRecords<PlayerRecord>("KVNPLAY.DAT");
  ASSERT_EQ(actual.size(), expected.size());
  EXPECT_EQ(test::FileSize("KVNPLAY.DAT"), static_cast<int64_t>(expected.size() * 761));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(SameBytes(Bytes(expected[i]), Bytes(actual[i]))) << "country " << i + 1;
  }
}

class DailyRunTest : public ::testing::Test {
 protected:
  void SetUp() override { PendingIoResult = 0; }
  TempDir dir_;
};

TEST_F(DailyRunTest, AWholeRunAndASecondOneOnTheSameDay) {
  const StandardGame game = MakeStandardGame();
  WriteGame(game);

  const DailyRun first = RunDaily();
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.errors, "");
  EXPECT_EQ(first.rows, (std::vector<std::string>{
                            "             Kalvorn Daily Maint File (RUN ONCE PER DAY)",
                            "",
                            "Updating user records." + Dots(6),
                            "Total users playing Kalvorn: 6",
                            "",
                            "Deleteing old messages.",
                            "Deleting message #2",
                            "Deleting message #5",
                            "",
                            "Deleting dead spies." + Dots(5),
                            "Erasing old day file.",
                            "",
                            "Kalvorn Maint file complete.",
                        }));

  // Country 1: Developed goes where Researched is set too (any byte other
  // than 0 is set), in slots 1 to 16 only; 32767 days wrap to -32768.
  PlayerRecord first_country = game.countries[0];
  Slot(first_country, 1).Developed = 0;
  Slot(first_country, 3).Developed = 0;
  Slot(first_country, 16).Developed = 0;
  const std::vector<PlayerRecord> after_first = {
      Aged(first_country, 3, -32768),  Aged(game.countries[1], 0, 11),
      Aged(game.countries[2], 2, 0),   Aged(game.countries[3], -1, 1),
      Aged(game.countries[4], 1, 101), Aged(game.countries[5], 3, -32767),
  };
  ExpectCountries(after_first);
  EXPECT_EQ(Slot(ReadRecords<PlayerRecord>("KVNPLAY.DAT")[0], 2).Developed, 1)
      << "Developed without Researched stays";

  // The deleted messages are gone, the others keep their order, and the
  // automatic message for country 6 stands behind them.
  const auto mail = ReadRecords<MessageRecord>("KVNMAIL.DAT");
  ASSERT_EQ(mail.size(), 5u);
  EXPECT_EQ(test::FileSize("KVNMAIL.DAT"), 5 * 79);
  EXPECT_EQ(Bytes(mail[0]), Bytes(game.messages[0]));
  EXPECT_EQ(Bytes(mail[1]), Bytes(game.messages[2]));
  EXPECT_EQ(Bytes(mail[2]), Bytes(game.messages[3]));
  EXPECT_EQ(Bytes(mail[3]), Bytes(game.messages[5]));
  EXPECT_EQ(Bytes(mail[4]).substr(0, 45), AutomaticMessagePrefix(6));

  const auto spies = ReadRecords<SpyRecord>("KVNSPY.DAT");
  EXPECT_EQ(Bytes(spies),
            Bytes(std::vector<SpyRecord>{game.spies[0], game.spies[2], game.spies[4]}));
  EXPECT_FALSE(Exists("KVNDAY.DAT"));
  EXPECT_FALSE(Exists("SCRAP"));

  // The same day again: the same draws, so country 6 loses another one.
  // Without a day file the run shows nothing after its erase and still ends
  // with 0.
  const DailyRun second = RunDaily();
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.errors, "");
  EXPECT_EQ(second.rows, (std::vector<std::string>{
                             "             Kalvorn Daily Maint File (RUN ONCE PER DAY)",
                             "",
                             "Updating user records." + Dots(6),
                             "Total users playing Kalvorn: 6",
                             "",
                             "Deleteing old messages.",
                             "",
                             "Deleting dead spies." + Dots(3),
                             "Erasing old day file.",
                         }));
  ExpectCountries({
      Aged(first_country, 3, -32767),
      Aged(game.countries[1], 0, 12),
      Aged(game.countries[2], 2, 1),
      Aged(game.countries[3], -1, 2),
      Aged(game.countries[4], 1, 102),
      Aged(game.countries[5], 2, -32766),
  });
  const auto mail_again = ReadRecords<MessageRecord>("KVNMAIL.DAT");
  ASSERT_EQ(mail_again.size(), 6u);
  EXPECT_EQ(Bytes(mail_again[4]), Bytes(mail[4]));
  EXPECT_EQ(Bytes(mail_again[5]).substr(0, 45), AutomaticMessagePrefix(6));
  EXPECT_EQ(ReadRecords<SpyRecord>("KVNSPY.DAT").size(), 3u);
}

TEST_F(DailyRunTest, ASatelliteIsLostOnADrawBelow19) {
  struct Case {
    const char* name;
    TimeOfDay time;
    int16_t satellites_after;
    size_t messages_after;
  } cases[] = {
      {"draw 18 at 03:00:00.66", {3, 0, 0, 66}, 0, 1},
      {"draw 19 at 03:00:00.43", {3, 0, 0, 43}, 1, 0},
  };
  for (const Case& c : cases) {
    TempDir fresh;
    const PlayerRecord country = MakeCountry(9, 1, 0, 0);
    WriteRecords("KVNPLAY.DAT", std::vector<PlayerRecord>{country});
    WriteBytes("KVNMAIL.DAT", "");
    WriteBytes("KVNSPY.DAT", "");
    EXPECT_EQ(RunDaily(c.time).exit_code, 0) << c.name;
    EXPECT_EQ(Bytes(ReadRecords<PlayerRecord>("KVNPLAY.DAT")[0]),
              Bytes(Aged(country, c.satellites_after, 1)))
        << c.name;
    const auto mail = ReadRecords<MessageRecord>("KVNMAIL.DAT");
    ASSERT_EQ(mail.size(), c.messages_after) << c.name;
    if (!mail.empty()) {
      EXPECT_EQ(Bytes(mail[0]).substr(0, 45), AutomaticMessagePrefix(1)) << c.name;
    }
  }
}

TEST_F(DailyRunTest, AnEmptyGameStaysEmpty) {
  WriteBytes("KVNPLAY.DAT", "");
  WriteBytes("KVNMAIL.DAT", "");
  WriteBytes("KVNSPY.DAT", "");
  WriteBytes("KVNDAY.DAT", "");
  const DailyRun run = RunDaily();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.rows, (std::vector<std::string>{
                          "             Kalvorn Daily Maint File (RUN ONCE PER DAY)",
                          "",
                          "Updating user records.",
                          "Total users playing Kalvorn: 0",
                          "",
                          "Deleteing old messages.",
                          "",
                          "Deleting dead spies.",
                          "Erasing old day file.",
                          "",
                          "Kalvorn Maint file complete.",
                      }));
  EXPECT_EQ(ReadBytes("KVNPLAY.DAT"), "");
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), "");
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), "");
  EXPECT_FALSE(Exists("SCRAP"));
}

// What a power cut needs, seen in the order of the calls: each copy is
// flushed after its last write and before it takes the file's name, and
// the folder that holds the name is flushed right after.
TEST_F(DailyRunTest, TheCopyReachesTheDiskBeforeItsNameAndTheFolderAfter) {
  using test::FileCall;
  WriteGame(MakeStandardGame());
  test::FaultyFileSystem files;
  ASSERT_EQ(test::RunDailyMaintenanceInProcess(test::kHalfPastTen).exit_code, 0);

  const std::vector<test::SeenCall>& calls = files.calls();
  std::vector<std::string> replaced;
  for (size_t r = 0; r < calls.size(); ++r) {
    if (calls[r].kind != FileCall::kRename) continue;
    SCOPED_TRACE("rename over " + calls[r].path);
    replaced.push_back(calls[r].path);
    size_t last_write = 0;
    for (size_t i = 0; i < r; ++i) {
      if (calls[i].kind == FileCall::kWrite && calls[i].path == "SCRAP") last_write = i;
    }
    ASSERT_GT(last_write, 0u) << "the copy was written";
    bool flushed = false;
    for (size_t i = last_write + 1; i < r; ++i) {
      flushed = flushed || (calls[i].kind == FileCall::kFsync && calls[i].path == "SCRAP");
    }
    EXPECT_TRUE(flushed) << "the copy is flushed after its last write";
    ASSERT_LT(r + 2, calls.size());
    EXPECT_EQ(calls[r + 1].kind, FileCall::kOpen);
    EXPECT_EQ(calls[r + 1].path, ".");
    EXPECT_EQ(calls[r + 2].kind, FileCall::kFsync) << "the folder is flushed after the rename";
    EXPECT_EQ(calls[r + 2].path, ".");
  }
  EXPECT_EQ(replaced, (std::vector<std::string>{"KVNMAIL.DAT", "KVNSPY.DAT"}));
}

// The break key during a rebuild stops it before its next record; the copy
// is removed and the file left as it was before the run ends with 255, so
// that no SCRAP stays beside it. That holds for a rebuild that keeps every
// record and shows nothing while it reads, for one that shows a dot for
// each record, and for one whose output a failure had stopped already
// (where only the key can end the run early: the day file is kept).
TEST_F(DailyRunTest, TheBreakKeyStopsARebuildAndLeavesNoCopy) {
  using test::FileCall;
  struct Case {
    const char* name;
    const char* file;  // the file whose first read the key comes in
    int nth_read;      // the countries take 2 reads, the messages 3
    bool partial;      // the message file ends in a partial record
    int exit_code;
    const char* last_row;
  } cases[] = {
      {"a rebuild that shows nothing", "KVNMAIL.DAT", 3, false, 255, "^C"},
      {"a rebuild that shows a dot per record", "KVNSPY.DAT", 6, false, 255,
       "Deleting dead spies..^C"},
      {"a rebuild after a failure stopped the output", "KVNSPY.DAT", 6, true, 255, "^C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    StandardGame game = MakeStandardGame();
    for (PlayerRecord& country : game.countries) Store16(country.Satelites, 0);
    // Two blocks of messages to read, none of them deleted.
    game.messages.clear();
    for (int i = 0; i < 1000; ++i) game.messages.push_back(test::MakeMessage(1, 2, "Kept", 7));
    WriteGame(game);
    if (c.partial) WriteBytes("KVNMAIL.DAT", ReadBytes("KVNMAIL.DAT") + "part");
    const std::string file_before = ReadBytes(c.file);
    struct stat before;
    ASSERT_EQ(stat(c.file, &before), 0);

    test::FaultyFileSystem files({.kind = FileCall::kRead, .nth = c.nth_read, .break_key = true});
    const DailyRun run = RunDaily();
    EXPECT_EQ(run.exit_code, c.exit_code);
    ASSERT_TRUE(files.fired());
    int reads = 0;
    for (const test::SeenCall& call : files.calls()) {
      if (call.faulted) {
        EXPECT_EQ(call.path, c.file);
      }
      reads += call.kind == FileCall::kRead && call.path == c.file;
    }
    EXPECT_EQ(reads, 1) << "no transfer after the break key";
    ASSERT_FALSE(run.rows.empty());
    EXPECT_EQ(run.rows.back(), c.last_row);
    EXPECT_EQ(run.errors, "");
    struct stat after;
    ASSERT_EQ(stat(c.file, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was not replaced";
    EXPECT_EQ(ReadBytes(c.file), file_before);
    EXPECT_FALSE(Exists("SCRAP")) << "the copy is removed before the run ends";
    EXPECT_TRUE(Exists("KVNDAY.DAT")) << "the run ended at the key";
  }
}

}  // namespace
}  // namespace kvn
