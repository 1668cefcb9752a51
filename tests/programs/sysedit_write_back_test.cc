// The editor and the other programs on one game: the editor holds the
// game's lock only while it writes, so that a night runs while it sits in a
// record, and its write-back looks at the record again first. Each case
// drives the built editor on a pseudo-terminal and changes the file from a
// second process (the test, or a real night) while the editor waits for
// its last answer.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/files/game_lock.h"
#include "common/records/field_codec.h"
#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"
#include "tests/support/editor_run.h"
#include "tests/support/game_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::Bytes;
using test::EditorRun;
using test::FaultShimLibrary;
using test::ProcessState;
using test::ProgramRun;
using test::PtyScreen;
using test::ReadBytes;
using test::ReadRecords;
using test::RunProgram;
using test::TempDir;
using test::WriteBytes;

constexpr char kWaiting[] = "Another program is working on this game; waiting up to 10 minutes.";

// Puts `bytes` at `offset` of record `number` (1-based) of a file of
// `size`-byte records, in place, as the game program writes a record.
void ChangeInPlace(const char* name, int32_t size, int number, size_t offset,
                   const std::string& bytes) {
  std::string file = ReadBytes(name);
  file.replace(static_cast<size_t>(number - 1) * size + offset, bytes.size(), bytes);
  FILE* out = fopen(name, "r+b");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(fwrite(file.data(), 1, file.size(), out), file.size());
  fclose(out);
}

std::string Int16Bytes(int16_t value) {
  Int16Le field;
  Store16(field, value);
  return std::string(reinterpret_cast<const char*>(&field), sizeof field);
}

// `file` with `bytes` at `offset` of record `number`.
std::string With(std::string file, int32_t size, int number, size_t offset,
                 const std::string& bytes) {
  file.replace(static_cast<size_t>(number - 1) * size + offset, bytes.size(), bytes);
  return file;
}

void RunNight() {
  const ProgramRun night = RunProgram(BuiltProgram("dailymaint"));
  EXPECT_EQ(night.exit_code, 0) << night.errors;
  EXPECT_EQ(night.errors, "") << "the night never waits for an editor sitting in a record";
}

class WriteBackTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sample::WriteSampleGame(), 0); }
  TempDir dir_;
};

using Step = std::pair<std::string, std::string>;  // await, then type

// The write-back's cases: the operator's edit up to its last answer, the
// other program's change while the editor waits for that answer, and what
// the file and the screen hold afterwards.
TEST_F(WriteBackTest, TheWriteBackKeepsOtherProgramsChangesOrWritesNothing) {
  constexpr int32_t kCountry = kPlayerRecordSize;
  const size_t money = offsetof(PlayerRecord, Money);
  const size_t security = offsetof(PlayerRecord, Security);
  const size_t alive = offsetof(SpyRecord, NumberAlive);
  const size_t in_country = offsetof(SpyRecord, InCountry);
  const size_t to_country = offsetof(MessageRecord, ToCountry);
  const size_t text = offsetof(MessageRecord, Text);
  const std::vector<Step> country_1_money = {
      {"Country number? ", "1"}, {"Edit which? ", "9"}, {"New money? ", "2500"}};
  const std::vector<Step> spy_2_dead = {
      {"Which record (-1 = ADD ONE)? ", "2"}, {"From country #? ", "3"}, {"In country #? ", "1"}};
  const std::vector<Step> message_4_to_2 = {
      {"Which record (-1 = ADD ONE)? ", "4"}, {"From country #? ", "5"}, {"To country #? ", "2"}};
  const auto nothing_written = [](const std::string& now) { return now; };
  const struct {
    const char* name;
    const char* file;
    int32_t size;
    const char* choice;
    std::vector<Step> steps;
    Step last;  // the editor waits at its prompt while the other program works
    std::function<void()> other;
    std::function<std::string(const std::string& now)> expected;  // from the file after `other`
    const char* said;  // the line after the last answer, or nullptr
  } cases[] = {
      {"a country that nobody else changed",
       "KVNPLAY.DAT",
       kCountry,
       "b",
       country_1_money,
       {"Edit which? ", "0"},
       [] {},
       [&](const std::string& now) { return With(now, kCountry, 1, money, Int16Bytes(2500)); },
       nullptr},
      {"a country whose other field another program changed: both kept",
       "KVNPLAY.DAT",
       kCountry,
       "b",
       country_1_money,
       {"Edit which? ", "0"},
       [&] { ChangeInPlace("KVNPLAY.DAT", kCountry, 1, security, Int16Bytes(99)); },
       [&](const std::string& now) { return With(now, kCountry, 1, money, Int16Bytes(2500)); },
       nullptr},
      {"a country whose field another program changed too",
       "KVNPLAY.DAT",
       kCountry,
       "b",
       country_1_money,
       {"Edit which? ", "0"},
       [&] { ChangeInPlace("KVNPLAY.DAT", kCountry, 1, money, Int16Bytes(1)); },
       nothing_written,
       "Country 1 was changed by another program (Money); nothing was written."},
      {"a country cut off its file",
       "KVNPLAY.DAT",
       kCountry,
       "b",
       {{"Country number? ", "2"}, {"Edit which? ", "9"}, {"New money? ", "2500"}},
       {"Edit which? ", "0"},
       [&] { ASSERT_EQ(truncate("KVNPLAY.DAT", kCountry), 0); },
       nothing_written,
       "Country 2 was removed by another program; nothing was written."},
      {"a country whose file another program replaced",
       "KVNPLAY.DAT",
       kCountry,
       "b",
       country_1_money,
       {"Edit which? ", "0"},
       [&] {
         WriteBytes("KVNPLAY.NEW", ReadBytes("KVNPLAY.DAT").substr(0, 3 * kCountry));
         ASSERT_EQ(rename("KVNPLAY.NEW", "KVNPLAY.DAT"), 0);
       },
       nothing_written,
       "Country 1's file was replaced by another program; nothing was written."},
      {"a spy group whose other field another program changed: both kept",
       "KVNSPY.DAT",
       kSpyRecordSize,
       "d",
       spy_2_dead,
       {"Number of spies? ", "0"},
       [&] { ChangeInPlace("KVNSPY.DAT", kSpyRecordSize, 2, in_country, Int16Bytes(6)); },
       [&](const std::string& now) { return With(now, kSpyRecordSize, 2, alive, Int16Bytes(0)); },
       nullptr},
      {"a spy group whose field another program changed too",
       "KVNSPY.DAT",
       kSpyRecordSize,
       "d",
       spy_2_dead,
       {"Number of spies? ", "0"},
       [&] { ChangeInPlace("KVNSPY.DAT", kSpyRecordSize, 2, alive, Int16Bytes(4)); },
       nothing_written,
       "Spy record 2 was changed by another program (NumberAlive); nothing was written."},
      {"a spy file that a night rebuilt",
       "KVNSPY.DAT",
       kSpyRecordSize,
       "d",
       spy_2_dead,
       {"Number of spies? ", "0"},
       RunNight,
       nothing_written,
       "Spy record 2's file was replaced by another program; nothing was written."},
      {"a message whose text another program changed: both kept",
       "KVNMAIL.DAT",
       kMessageRecordSize,
       "f",
       message_4_to_2,
       {"Message (74 chars max): \r\n>", "Ignore my last message."},
       [&] {
         ChangeInPlace("KVNMAIL.DAT", kMessageRecordSize, 4, text, std::string("\x04Hush", 5));
       },
       [&](const std::string& now) {
         return With(now, kMessageRecordSize, 4, to_country, Int16Bytes(2));
       },
       nullptr},
      {"a message whose addressee another program changed too",
       "KVNMAIL.DAT",
       kMessageRecordSize,
       "f",
       message_4_to_2,
       {"Message (74 chars max): \r\n>", "Ignore my last message."},
       [&] { ChangeInPlace("KVNMAIL.DAT", kMessageRecordSize, 4, to_country, Int16Bytes(3)); },
       nothing_written,
       "Message 4 was changed by another program (ToCountry); nothing was written."},
      {"a message file that a night rebuilt",
       "KVNMAIL.DAT",
       kMessageRecordSize,
       "f",
       message_4_to_2,
       {"Message (74 chars max): \r\n>", "Ignore my last message."},
       RunNight,
       nothing_written,
       "Message 4's file was replaced by another program; nothing was written."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(sample::WriteSampleGame(), 0);
    EditorRun run;
    ASSERT_TRUE(run.AwaitMenu());
    run.Line(c.choice);
    for (const auto& [prompt, entry] : c.steps) {
      ASSERT_TRUE(run.Await(prompt)) << prompt << "\n" << run.Text();
      run.Line(entry);
    }
    ASSERT_TRUE(run.Await(c.last.first)) << run.Text();
    c.other();
    const std::string now = ReadBytes(c.file);
    run.Line(c.last.second);
    if (c.said != nullptr) {
      ASSERT_TRUE(run.Await(std::string(c.said) + "\r\n")) << run.Text();
    }
    ASSERT_TRUE(run.AwaitMenu()) << run.Text();
    if (c.said == nullptr) {
      EXPECT_EQ(run.Raw().find("nothing was written"), std::string::npos) << run.Text();
    }
    EXPECT_EQ(run.Exit(), 0);
    EXPECT_EQ(ReadBytes(c.file), c.expected(now));
  }
}

// The night runs while the operator sits in a country: it ends with 0,
// and the country afterwards holds the night's aging and the operator's
// change.
TEST_F(WriteBackTest, ANightWhileTheEditorSitsInACountryKeepsBothChanges) {
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  run.Line("b");
  ASSERT_TRUE(run.Await("Country number? "));
  run.Line("1");
  ASSERT_TRUE(run.Await("Edit which? "));
  run.Line("9");
  ASSERT_TRUE(run.Await("New money? "));
  run.Line("2500");
  ASSERT_TRUE(run.Await("Edit which? "));
  const PlayerRecord before = ReadRecords<PlayerRecord>("KVNPLAY.DAT").at(0);
  RunNight();
  PlayerRecord aged = ReadRecords<PlayerRecord>("KVNPLAY.DAT").at(0);
  ASSERT_EQ(Load16(aged.DaysSinceBid), Load16(before.DaysSinceBid) + 1) << "the night aged it";
  run.Line("0");
  ASSERT_TRUE(run.AwaitMenu()) << run.Text();
  EXPECT_EQ(run.Exit(), 0);
  Store16(aged.Money, 2500);
  EXPECT_EQ(Bytes(ReadRecords<PlayerRecord>("KVNPLAY.DAT").at(0)), Bytes(aged));
}

// A spy group added while the night holds the lock (stopped, as a long
// night would be, once it holds it): the editor waits with its line, the
// night ends with 0, and the group is appended behind the file the night
// left, once.
TEST_F(WriteBackTest, AnAddWhileTheNightHoldsTheLockIsAppendedAfterTheNight) {
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  run.Line("d");
  for (const auto& [prompt, entry] : std::vector<Step>{{"Which record (-1 = ADD ONE)? ", "-1"},
                                                       {"From country #? ", "7"},
                                                       {"Into country #? ", "8"}}) {
    ASSERT_TRUE(run.Await(prompt)) << run.Text();
    run.Line(entry);
  }
  ASSERT_TRUE(run.Await("Number of spies? "));
  test::Started night = test::StartProgram(BuiltProgram("dailymaint"), {},
                                           {"LD_PRELOAD=" + FaultShimLibrary(), "FAULT_OP=open",
                                            "FAULT_PATH=KVNMAIL", "FAULT_ACTION=stop"});
  const long end = PtyScreen::NowMs() + 5000;
  while (ProcessState(night.pid) != 'T' && PtyScreen::NowMs() < end) usleep(1000);
  ASSERT_EQ(ProcessState(night.pid), 'T');
  const std::string spies = ReadBytes("KVNSPY.DAT");
  run.Line("9");
  ASSERT_TRUE(run.Await(std::string(kWaiting) + "\r\n")) << run.Text();
  run.screen().Pump(100);
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), spies) << "nothing while the night holds the lock";
  EXPECT_EQ(run.Raw().find("Saved as record #"), std::string::npos);
  kill(night.pid, SIGCONT);
  EXPECT_EQ(test::WaitExit(night.pid), 0);
  close(night.errors);
  // The night took the dead group out: five are left, and the new one is
  // the sixth.
  ASSERT_TRUE(run.Await("Saved as record #6 : Press a key")) << run.Text();
  std::vector<SpyRecord> kept;
  for (const SpyRecord& spy : sample::SampleSpies()) {
    if (Load16(spy.NumberAlive) != 0) kept.push_back(spy);
  }
  kept.push_back(sample::MakeSpy(7, 8, 9));
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), Bytes(kept));
  run.Type("k");
  EXPECT_EQ(run.Exit(), 0);
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), Bytes(kept));
}

// With another program holding the lock (a backup, flock(1)), each write
// of the editor waits for it with its line and then writes; nothing is
// written meanwhile. The listings and the log viewer take no lock at all.
TEST_F(WriteBackTest, EachWriteWaitsForAnotherHolderAndThenWrites) {
  const struct {
    const char* action;
    const char* choice;
    std::vector<Step> steps;  // the last entry leads to the write
    const char* file;
    const char* after;  // what the screen shows once the record is written
  } cases[] = {
      {"change a country",
       "b",
       {{"Country number? ", "1"},
        {"Edit which? ", "9"},
        {"New money? ", "2500"},
        {"Edit which? ", "0"}},
       "KVNPLAY.DAT",
       "[X] exit\r\n\r\n>"},
      {"change a spy group",
       "d",
       {{"? ", "2"},
        {"From country #? ", "3"},
        {"In country #? ", "1"},
        {"Number of spies? ", "0"}},
       "KVNSPY.DAT",
       "[X] exit\r\n\r\n>"},
      {"add a spy group",
       "d",
       {{"? ", "-1"},
        {"From country #? ", "1"},
        {"Into country #? ", "2"},
        {"Number of spies? ", "3"}},
       "KVNSPY.DAT",
       "Saved as record #7 : Press a key"},
      {"change a message",
       "f",
       {{"? ", "1"},
        {"From country #? ", "3"},
        {"To country #? ", "-1"},
        {">", "Your satellites are over our airspace again. Withdraw them."}},
       "KVNMAIL.DAT",
       "[X] exit\r\n\r\n>"},
      {"add a message",
       "f",
       {{"? ", "-1"}, {"From country #? ", "1"}, {"To country #? ", "2"}, {">", "hello"}},
       "KVNMAIL.DAT",
       "Saved as record #8 : Press a key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    ASSERT_EQ(sample::WriteSampleGame(), 0);
    const std::string before = ReadBytes(c.file);
    GameLock holder;
    ASSERT_EQ(TryLockGame(holder), GameLockState::kTaken);
    EditorRun run;
    ASSERT_TRUE(run.AwaitMenu());
    run.Line(c.choice);
    for (const auto& [prompt, entry] : c.steps) {
      ASSERT_TRUE(run.Await(prompt)) << run.Text();
      run.Line(entry);
    }
    ASSERT_TRUE(run.Await(std::string(kWaiting) + "\r\n")) << run.Text();
    run.screen().Pump(100);
    EXPECT_EQ(ReadBytes(c.file), before) << "nothing while it waits";
    UnlockGame(holder);
    ASSERT_TRUE(run.Await(c.after)) << run.Text();
    EXPECT_NE(ReadBytes(c.file), before);
    if (std::string(c.after).find("Press a key") != std::string::npos) run.Type("k");
    EXPECT_EQ(run.Exit(), 0);
  }

  ASSERT_EQ(sample::WriteSampleGame(), 0);
  GameLock holder;
  ASSERT_EQ(TryLockGame(holder), GameLockState::kTaken);
  const std::string keys = "a\n" + std::string(30, ' ') + "\nc\n" + std::string(30, ' ') + "\ne\n" +
                           std::string(30, ' ') + "\nh\n" + std::string(30, ' ') + "\nx\n";
  const ProgramRun lists = test::RunProgramWithInput(BuiltProgram("sysedit"), keys);
  EXPECT_EQ(lists.exit_code, 0) << lists.output;
  EXPECT_EQ(lists.output.find("Another program"), std::string::npos) << lists.output;
  UnlockGame(holder);
}

}  // namespace
}  // namespace kvn
