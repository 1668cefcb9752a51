// The daily run where files are missing, read-only, damaged or cannot grow:
// every file ends either as it was or as a good run leaves it, no record is
// lost or made up, and the exit code and one line on standard error name
// the first failure. Where it helps, a test also runs the plain steps (the
// same operations with no result looked at) on the same fixture, to show
// the damage that the fixture provokes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/files/record_file.h"
#include "common/files/whole_file.h"
#include "common/host/break_signal.h"
#include "common/records/field_codec.h"
#include "dailymaint/daily_run.h"
#include "tests/support/child_process.h"
#include "tests/support/daily_fixture.h"
#include "tests/support/hand_back.h"

namespace kvn {
namespace {

using test::Bytes;
using test::DailyRun;
using test::Exists;
using test::FileSize;
using test::GameSnapshot;
using test::MakeCountry;
using test::MakeMessage;
using test::MakeReadOnly;
using test::MakeSpy;
using test::MakeStandardGame;
using test::PatternBytes;
using test::ProgramValue;
using test::ReadBytes;
using test::ReadRecords;
using test::RunDaily;
using test::SameBytes;
using test::StandardGame;
using test::TakeSnapshot;
using test::TempDir;
using test::WriteBytes;
using test::WriteGame;
using test::WriteRecords;

PlayerRecord Aged(PlayerRecord country, int16_t days_since_bid) {
  Store16(country.SatsUsedToday, 0);
  Store16(country.DaysSinceBid, days_since_bid);
  return country;
}

// The end test of the plain steps, which look at no code: a failure to
// find the end counts as the end, so that no loop runs for ever.
bool PlainAtEnd(RecordFile& file) {
  bool at_end = true;
  return AtEndOfFile(file, at_end) != 0 || at_end;
}

// The plain steps of a rebuild: copy the records whose 16-bit field at
// `offset` is not `marker` into SCRAP., erase the file, rename the copy,
// looking at no result. With `die_between`, the process ends between the
// erase and the rename, as a kill there would end it.
void PlainRebuild(const char* name, int32_t size, int offset, int16_t marker, bool die_between) {
  RecordFile file;
  RecordFile scrap;
  OpenRecordFile(file, name, size);
  CreateRecordFile(scrap, "SCRAP.", size);
  uint8_t buffer[kMessageRecordSize] = {};
  while (!PlainAtEnd(file)) {
    ReadRecordBytes(file, buffer);
    const auto field = static_cast<int16_t>(buffer[offset] | (buffer[offset + 1] << 8));
    if (field != marker) WriteRecordBytes(scrap, buffer);
  }
  CloseRecordFile(file);
  CloseRecordFile(scrap);
  EraseFile(name);
  if (die_between) _exit(0);
  std::rename("SCRAP", name);
}

// The plain pass over the countries: read until the end, write each buffer
// back where the counter points, looking at no result.
void PlainCountryPass() {
  RecordFile players;
  OpenRecordFile(players, "KVNPLAY.DAT", kPlayerRecordSize);
  PlayerRecord country{};
  int16_t counter = 0;
  while (!PlainAtEnd(players)) {
    ReadRecord(players, country);
    SeekRecord(players, counter);
    WriteRecord(players, country);
    ++counter;
  }
  CloseRecordFile(players);
}

// Runs `body` in a child process in which no file may reach past `limit`
// bytes: a write there comes up short (SIGXFSZ is ignored, as the programs
// ignore it). The child's standard error text, if `body` hands one back,
// is returned in `errors`; -1 when `body` did not return.
int RunWithFileSizeLimit(rlim_t limit, const std::function<int(std::string&)>& body,
                         std::string* errors = nullptr) {
  ProgramValue<int> code(-1);
  ProgramValue<std::string> text;
  const test::ChildEnd end = test::RunInChild([&] {
    SetUpProgramSignals();  // as every program does first: SIGXFSZ ignored
    const rlimit fsize{limit, limit};
    setrlimit(RLIMIT_FSIZE, &fsize);
    *code = body(*text);
  });
  if (errors != nullptr) *errors = *text;
  return end.returned ? *code : -1;
}

int RunDailyInChild(std::string& errors, TimeOfDay time = test::kHalfPastTen) {
  const DailyRun run = RunDaily(time);
  errors = run.errors;
  return run.exit_code;
}

class DailyRunFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { PendingIoResult = 0; }
  TempDir dir_;
};

// What becomes of each file when one of them is missing or cannot be
// changed. The oracle is a good run on the same game.
TEST_F(DailyRunFaultTest, MissingAndUnchangeableFilesLeaveEveryFileAsItWasOrAsAGoodRunLeavesIt) {
  enum Outcome { kAsWas, kAsGoodRun, kMissing, kWithTheNewMessage };
  struct Case {
    const char* name;
    void (*damage)();
    ResultCode code;
    const char* error_line;
    const char* last_row;  // output stops at the failure
    Outcome players, mail, spies, day;
    const char* scrap;  // what SCRAP holds afterwards; nullptr: no SCRAP
  } cases[] = {
      {"player file missing", [] { std::remove("KVNPLAY.DAT"); }, 2,
       "dailymaint: cannot open KVNPLAY.DAT: file not found (code 2)\n", "Updating user records.",
       kMissing, kAsWas, kAsWas, kAsWas, nullptr},
      {"player file read-only", [] { MakeReadOnly("KVNPLAY.DAT"); }, 5,
       "dailymaint: cannot open KVNPLAY.DAT: access denied (code 5)\n", "Updating user records.",
       kAsWas, kAsWas, kAsWas, kAsWas, nullptr},
      {"message file missing", [] { std::remove("KVNMAIL.DAT"); }, 2,
       "dailymaint: cannot open KVNMAIL.DAT: file not found (code 2)\n", "Updating user records.",
       kAsWas, kMissing, kAsWas, kAsWas, nullptr},
      {"message file read-only", [] { MakeReadOnly("KVNMAIL.DAT"); }, 5,
       "dailymaint: cannot open KVNMAIL.DAT: access denied (code 5)\n", "Updating user records.",
       kAsWas, kAsWas, kAsWas, kAsWas, nullptr},
      {"spy file missing", [] { std::remove("KVNSPY.DAT"); }, 2,
       "dailymaint: cannot open KVNSPY.DAT: file not found (code 2)\n", "Deleting dead spies.",
       kAsGoodRun, kAsGoodRun, kMissing, kAsGoodRun, nullptr},
      {"spy file read-only", [] { MakeReadOnly("KVNSPY.DAT"); }, 5,
       "dailymaint: cannot open KVNSPY.DAT: access denied (code 5)\n", "Deleting dead spies.",
       kAsGoodRun, kAsGoodRun, kAsWas, kAsGoodRun, nullptr},
      // A copy left by an earlier run is the run's own: removed, whatever
      // its permission bits.
      {"read-only SCRAP of an earlier run",
       [] {
         WriteBytes("SCRAP", "stale");
         MakeReadOnly("SCRAP");
       },
       0, "", "Kalvorn Maint file complete.", kAsGoodRun, kAsGoodRun, kAsGoodRun, kAsGoodRun,
       nullptr},
      {"day file read-only", [] { MakeReadOnly("KVNDAY.DAT"); }, 5,
       "dailymaint: cannot erase KVNDAY.DAT: access denied (code 5)\n", "Erasing old day file.",
       kAsGoodRun, kAsGoodRun, kAsGoodRun, kAsWas, nullptr},
      {"day file missing", [] { std::remove("KVNDAY.DAT"); }, 0, "", "Erasing old day file.",
       kAsGoodRun, kAsGoodRun, kAsGoodRun, kMissing, nullptr},
  };

  const StandardGame game = MakeStandardGame();
  GameSnapshot before;
  GameSnapshot good;
  {
    TempDir oracle;
    WriteGame(game);
    before = TakeSnapshot();
    ASSERT_EQ(RunDaily().exit_code, 0);
    good = TakeSnapshot();
  }
  ASSERT_TRUE(good.mail.has_value());
  const std::string new_message = good.mail->substr(good.mail->size() - kMessageRecordSize);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    WriteGame(game);
    c.damage();
    const DailyRun run = RunDaily();
    EXPECT_EQ(run.exit_code, c.code);
    EXPECT_EQ(run.errors, c.error_line);
    ASSERT_FALSE(run.rows.empty());
    EXPECT_EQ(run.rows.back(), c.last_row);

    const GameSnapshot after = TakeSnapshot();
    auto expect = [](Outcome outcome, const std::optional<std::string>& actual,
                     const std::optional<std::string>& was,
                     const std::optional<std::string>& good_run, const std::string& appended,
                     const char* file) {
      SCOPED_TRACE(file);
      switch (outcome) {
        case kMissing:
          EXPECT_FALSE(actual.has_value());
          return;
        case kAsWas:
          ASSERT_TRUE(actual.has_value());
          EXPECT_TRUE(SameBytes(*was, *actual));
          return;
        case kAsGoodRun:
          ASSERT_EQ(actual.has_value(), good_run.has_value());
          if (actual) {
            EXPECT_TRUE(SameBytes(*good_run, *actual));
          }
          return;
        case kWithTheNewMessage:
          ASSERT_TRUE(actual.has_value());
          EXPECT_TRUE(SameBytes(*was + appended, *actual));
          return;
      }
    };
    expect(c.players, after.players, before.players, good.players, "", "KVNPLAY.DAT");
    expect(c.mail, after.mail, before.mail, good.mail, new_message, "KVNMAIL.DAT");
    expect(c.spies, after.spies, before.spies, good.spies, "", "KVNSPY.DAT");
    expect(c.day, after.day, before.day, good.day, "", "KVNDAY.DAT");
    if (c.scrap == nullptr) {
      EXPECT_FALSE(after.scrap.has_value());
    } else {
      EXPECT_EQ(after.scrap, c.scrap);
    }
  }
}

TEST_F(DailyRunFaultTest, APartialCountryRecordIsNotMadeIntoACountry) {
  const PlayerRecord one = MakeCountry(1, 0, 5, 7);
  const PlayerRecord two = MakeCountry(2, 0, 6, 8);
  const std::string partial = PatternBytes(100, 99);
  const std::string bytes = Bytes(one) + Bytes(two) + partial;

  {
    TempDir plain;
    WriteBytes("KVNPLAY.DAT", bytes);
    PlainCountryPass();
    EXPECT_EQ(FileSize("KVNPLAY.DAT"), 3 * 761)
        << "the plain pass writes the partial bytes back, filled up with country 2's";
  }

  WriteBytes("KVNPLAY.DAT", bytes);
  WriteBytes("KVNMAIL.DAT", Bytes(MakeMessage(1, -1, "gone")));
  WriteBytes("KVNSPY.DAT", "");
  WriteBytes("KVNDAY.DAT", "day");
  const DailyRun run = RunDaily();
  EXPECT_EQ(run.exit_code, 100);
  EXPECT_EQ(run.errors,
            "dailymaint: cannot age the countries of KVNPLAY.DAT: it ends in a partial record of "
            "100 bytes (code 100)\n");
  EXPECT_EQ(run.rows.back(), "Updating user records...");
  EXPECT_TRUE(
      SameBytes(Bytes(Aged(one, 8)) + Bytes(Aged(two, 9)) + partial, ReadBytes("KVNPLAY.DAT")));
  // The other phases still ran.
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), "");
  EXPECT_FALSE(Exists("KVNDAY.DAT"));
}

TEST_F(DailyRunFaultTest, APartialRecordAtTheEndKeepsItsFileAsItWas) {
  struct Case {
    const char* name;
    const char* file;
    int32_t size;
    int marker_offset;
    int16_t marker;
    std::string bytes;
    int kept;  // whole records kept
    const char* error_line;
  } cases[] = {
      {"messages", "KVNMAIL.DAT", kMessageRecordSize, 2, kDeletedAddressee,
       Bytes(MakeMessage(1, 2, "kept", 1)) + Bytes(MakeMessage(2, -1, "deleted", 2)) +
           Bytes(MakeMessage(3, 4, "kept too", 3)) + PatternBytes(30, 4),
       2,
       "dailymaint: cannot rebuild KVNMAIL.DAT: it ends in a partial record of 30 bytes (code "
       "100)\n"},
      {"spies", "KVNSPY.DAT", kSpyRecordSize, 4, kDeadGroup,
       Bytes(MakeSpy(1, 2, 3)) + Bytes(MakeSpy(2, 3, 0)) + std::string("\x01\x00\x05\x00\x09", 5),
       1,
       "dailymaint: cannot rebuild KVNSPY.DAT: it ends in a partial record of 5 bytes (code "
       "100)\n"},
      {"one byte of spies", "KVNSPY.DAT", kSpyRecordSize, 4, kDeadGroup,
       Bytes(MakeSpy(1, 2, 3)) + std::string(1, '\x07'), 1,
       "dailymaint: cannot rebuild KVNSPY.DAT: it ends in a partial record of 1 byte (code "
       "100)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TempDir plain;
      WriteBytes(c.file, c.bytes);
      PlainRebuild(c.file, c.size, c.marker_offset, c.marker, false);
      EXPECT_EQ(FileSize(c.file), (c.kept + 1) * c.size)
          << "the plain copy holds a record made of the partial bytes and the one before";
    }
    TempDir fresh;
    WriteRecords("KVNPLAY.DAT", std::vector<PlayerRecord>{});
    WriteBytes("KVNMAIL.DAT", "");
    WriteBytes("KVNSPY.DAT", "");
    WriteBytes(c.file, c.bytes);
    const DailyRun run = RunDaily();
    EXPECT_EQ(run.exit_code, 100);
    EXPECT_EQ(run.errors, c.error_line);
    EXPECT_TRUE(SameBytes(c.bytes, ReadBytes(c.file)));
    EXPECT_FALSE(Exists("SCRAP"));
  }
}

TEST_F(DailyRunFaultTest, AShortWriteIntoTheCopyKeepsTheFileAsItWas) {
  // Four of the six messages are kept: 316 bytes, which cannot all be
  // written below a limit of 200.
  const StandardGame game = MakeStandardGame();
  constexpr rlim_t kLimit = 200;
  {
    TempDir plain;
    WriteGame(game);
    RunWithFileSizeLimit(kLimit, [](std::string&) {
      PlainRebuild("KVNMAIL.DAT", kMessageRecordSize, 2, kDeletedAddressee, false);
      return 0;
    });
    EXPECT_EQ(FileSize("KVNMAIL.DAT"), 200) << "the plain rebuild put a cut copy in its place";
  }

  WriteRecords("KVNPLAY.DAT", std::vector<PlayerRecord>{});
  WriteRecords("KVNMAIL.DAT", game.messages);
  WriteRecords("KVNSPY.DAT", game.spies);
  WriteBytes("KVNDAY.DAT", "day");
  std::string errors;
  EXPECT_EQ(RunWithFileSizeLimit(
                kLimit, [](std::string& e) { return RunDailyInChild(e); }, &errors),
            101);
  EXPECT_EQ(errors, "dailymaint: cannot write SCRAP: disk write error (code 101)\n");
  EXPECT_TRUE(SameBytes(Bytes(game.messages), ReadBytes("KVNMAIL.DAT")));
  EXPECT_FALSE(Exists("SCRAP"));
  // The spies' copy fitted: that rebuild went through, and so did the erase.
  EXPECT_EQ(ReadRecords<SpyRecord>("KVNSPY.DAT").size(), 3u);
  EXPECT_FALSE(Exists("KVNDAY.DAT"));
}

TEST_F(DailyRunFaultTest, AMessageThatCannotBeWrittenCostsNoSatelliteAndThePassGoesOn) {
  // At 00:15:00.16 the draws are 11, 89, 5 and 87: countries 1 and 3 are to
  // lose a satellite. 45 messages fill 3555 bytes, so only 25 bytes of a
  // message fit below the limit of 3580 (which the player file, 3044
  // bytes, is below): both messages fail, and every country is aged with
  // its satellites. The rebuilt messages (44 kept) fit, so the later steps
  // are done.
  const std::vector<PlayerRecord> countries = {MakeCountry(1, 1, 0, 0), MakeCountry(2, 2, 3, 4),
                                               MakeCountry(3, 3, 5, 6), MakeCountry(4, 4, 7, 8)};
  std::vector<MessageRecord> messages;
  for (int i = 0; i < 45; ++i) {
    messages.push_back(MakeMessage(1, i == 7 ? -1 : 2, "old", static_cast<uint8_t>(i)));
  }
  std::vector<MessageRecord> kept = messages;
  kept.erase(kept.begin() + 7);
  const TimeOfDay time{0, 15, 0, 16};
  const auto write_game = [&] {
    WriteRecords("KVNPLAY.DAT", countries);
    WriteRecords("KVNMAIL.DAT", messages);
    WriteRecords("KVNSPY.DAT", std::vector<SpyRecord>{MakeSpy(1, 2, 0), MakeSpy(2, 3, 4)});
    WriteBytes("KVNDAY.DAT", "day");
  };
  {
    TempDir room;
    write_game();
    ASSERT_EQ(RunDaily(time).exit_code, 0);
    ASSERT_EQ(ReadRecords<MessageRecord>("KVNMAIL.DAT").size(), kept.size() + 2)
        << "with room, countries 1 and 3 lose a satellite each";
  }
  write_game();
  std::string errors;
  EXPECT_EQ(RunWithFileSizeLimit(
                3580, [&](std::string& e) { return RunDailyInChild(e, time); }, &errors),
            101);
  EXPECT_EQ(errors, "dailymaint: cannot write KVNMAIL.DAT: disk write error (code 101)\n");
  EXPECT_TRUE(SameBytes(Bytes(Aged(countries[0], 1)) + Bytes(Aged(countries[1], 5)) +
                            Bytes(Aged(countries[2], 7)) + Bytes(Aged(countries[3], 9)),
                        ReadBytes("KVNPLAY.DAT")))
      << "every country aged once, and none loses a satellite without its message";
  EXPECT_TRUE(SameBytes(Bytes(kept), ReadBytes("KVNMAIL.DAT")))
      << "no part of a message stays, and the deleted one is gone";
  EXPECT_EQ(ReadRecords<SpyRecord>("KVNSPY.DAT").size(), 1u);
  EXPECT_FALSE(Exists("KVNDAY.DAT"));
}

TEST_F(DailyRunFaultTest, ACountryCutShortByTheDiskIsPutBackAsItWas) {
  // A limit 200 bytes into the second country, behind its daily counters
  // (offsets 159 to 162): its write-back comes up short, and the bytes that
  // did reach the file are written back as they were. (On this kernel a
  // write past the limit fails even inside the file's length.)
  const std::vector<PlayerRecord> countries = {MakeCountry(1, 0, 3, 4), MakeCountry(2, 0, 5, 6),
                                               MakeCountry(3, 0, 7, 8)};
  WriteRecords("KVNPLAY.DAT", countries);
  WriteBytes("KVNMAIL.DAT", "");
  WriteBytes("KVNSPY.DAT", "");
  WriteBytes("KVNDAY.DAT", "day");
  std::string errors;
  EXPECT_EQ(RunWithFileSizeLimit(
                761 + 200, [](std::string& e) { return RunDailyInChild(e); }, &errors),
            101);
  EXPECT_EQ(errors, "dailymaint: cannot write KVNPLAY.DAT: disk write error (code 101)\n");
  EXPECT_TRUE(SameBytes(Bytes(Aged(countries[0], 5)) + Bytes(countries[1]) + Bytes(countries[2]),
                        ReadBytes("KVNPLAY.DAT")));
}

TEST_F(DailyRunFaultTest, FilesBeyond32767RecordsAreProcessedWhole) {
  constexpr int kCountries = 32770;
  constexpr int kMessages = 32770;
  std::vector<PlayerRecord> countries;
  std::string aged;
  for (int i = 0; i < kCountries; ++i) {
    countries.push_back(MakeCountry(static_cast<uint8_t>(i), 0, 1, static_cast<int16_t>(i % 1000)));
    aged += Bytes(Aged(countries.back(), static_cast<int16_t>(i % 1000 + 1)));
  }
  std::vector<MessageRecord> messages;
  std::string kept;
  for (int k = 1; k <= kMessages; ++k) {
    const bool deleted = k == 2 || k == 32768 || k == 32770;
    messages.push_back(MakeMessage(1, deleted ? -1 : 3, "m", static_cast<uint8_t>(k)));
    if (!deleted) kept += Bytes(messages.back());
  }
  {
    // With a 16-bit counter the write-back position wraps after country
    // 32767, and the countries behind it are written over one another.
    TempDir plain;
    WriteRecords("KVNPLAY.DAT", countries);
    PlainCountryPass();
    EXPECT_FALSE(SameBytes(Bytes(countries), ReadBytes("KVNPLAY.DAT")));
  }
  WriteRecords("KVNPLAY.DAT", countries);
  WriteRecords("KVNMAIL.DAT", messages);
  WriteBytes("KVNSPY.DAT", "");
  countries.clear();
  messages.clear();

  const DailyRun run = RunDaily();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(SameBytes(aged, ReadBytes("KVNPLAY.DAT"))) << "every country back in its own place";
  EXPECT_TRUE(SameBytes(kept, ReadBytes("KVNMAIL.DAT")));
  const std::string dots = "Updating user records." + std::string(kCountries, '.') + "\r\n";
  EXPECT_NE(run.written.find(dots), std::string::npos);
  EXPECT_NE(run.written.find("Total users playing Kalvorn: 32770\r\n"), std::string::npos);
  EXPECT_NE(run.written.find("Deleting message #2\r\nDeleting message #32768\r\n"
                             "Deleting message #32770\r\n"),
            std::string::npos);
}

TEST_F(DailyRunFaultTest, ACountryBeyond32767KeepsItsSatellitesForNoMessageCouldNameIt) {
  // At 03:00:00.66 the first draw is 18, so country 1 loses a satellite;
  // the draws after it (38, 33, 49, 80, 34, 75, 95, 81, 99, ...) would take
  // satellites from some of the 40 countries behind 32767 that own some.
  constexpr int kCountries = 32767 + 40;
  std::vector<PlayerRecord> countries;
  std::string aged;
  for (int i = 0; i < kCountries; ++i) {
    const int16_t satellites = i == 0 || i >= 32767 ? 3 : 0;
    countries.push_back(MakeCountry(static_cast<uint8_t>(i), satellites, 1, 2));
    PlayerRecord expected = Aged(countries.back(), 3);
    if (i == 0) Store16(expected.Satelites, 2);
    aged += Bytes(expected);
  }
  WriteRecords("KVNPLAY.DAT", countries);
  WriteBytes("KVNMAIL.DAT", "");
  WriteBytes("KVNSPY.DAT", "");
  countries.clear();

  const DailyRun run = RunDaily(TimeOfDay{3, 0, 0, 66});
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_TRUE(SameBytes(aged, ReadBytes("KVNPLAY.DAT")));
  const auto mail = ReadRecords<MessageRecord>("KVNMAIL.DAT");
  ASSERT_EQ(mail.size(), 1u) << "only country 1 is told of a loss";
  EXPECT_EQ(Load16(mail[0].FromCountry), kAutomaticSender);
  EXPECT_EQ(Load16(mail[0].ToCountry), 1);
}

TEST_F(DailyRunFaultTest, TheRebuiltFilesKeepTheirPermissionsAndOwner) {
  const StandardGame game = MakeStandardGame();
  WriteGame(game);
  ASSERT_EQ(chmod("KVNMAIL.DAT", 0660), 0);
  ASSERT_EQ(chown("KVNMAIL.DAT", 1234, 5678), 0);
  ASSERT_EQ(chmod("KVNSPY.DAT", 0602), 0);
  ASSERT_EQ(chown("KVNSPY.DAT", 42, 43), 0);
  ASSERT_EQ(RunDaily().exit_code, 0);
  struct stat mail;
  struct stat spies;
  ASSERT_EQ(stat("KVNMAIL.DAT", &mail), 0);
  ASSERT_EQ(stat("KVNSPY.DAT", &spies), 0);
  EXPECT_EQ(mail.st_mode & 07777, 0660u);
  EXPECT_EQ(mail.st_uid, 1234u);
  EXPECT_EQ(mail.st_gid, 5678u);
  EXPECT_EQ(spies.st_mode & 07777, 0602u);
  EXPECT_EQ(spies.st_uid, 42u);
  EXPECT_EQ(spies.st_gid, 43u);
  EXPECT_EQ(ReadRecords<MessageRecord>("KVNMAIL.DAT").size(), 5u) << "and were rebuilt";
  EXPECT_EQ(ReadRecords<SpyRecord>("KVNSPY.DAT").size(), 3u);
}

}  // namespace
}  // namespace kvn
