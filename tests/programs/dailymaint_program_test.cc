// The built dailymaint as a scheduler runs it: no terminal, its clock frozen
// from outside by libfaketime, and stopped or watched at its file calls by
// the fault injection library.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "common/files/record_file.h"
#include "common/files/whole_file.h"
#include "common/records/field_codec.h"
#include "tests/support/daily_fixture.h"
#include "tests/support/daily_outcome.h"
#include "tests/support/game_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::Bytes;
using test::Exists;
using test::FaultShimLibrary;
using test::MakeCountry;
using test::MakeMessage;
using test::MakeReadOnly;
using test::MakeSpy;
using test::ProgramRun;
using test::PtyScreen;
using test::ReadBytes;
using test::ReadRecords;
using test::RunProgram;
using test::SameBytes;
using test::TempDir;
using test::WriteBytes;
using test::WriteRecords;

const std::vector<std::string> kFrozenAtHalfPastTen = test::FrozenClock();

std::vector<std::string> WithFaults(std::vector<std::string> faults) {
  faults.push_back("LD_PRELOAD=" + FaultShimLibrary());
  return faults;
}

PlayerRecord Aged(PlayerRecord country, int16_t satellites) {
  Store16(country.Satelites, satellites);
  Store16(country.SatsUsedToday, 0);
  Store16(country.DaysSinceBid, Load16(country.DaysSinceBid) + 1);
  return country;
}

class DailymaintProgramTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(DailymaintProgramTest, FrozenAtHalfPastTenOnlyTheFourthDrawLosesASatellite) {
  const std::vector<PlayerRecord> countries = {MakeCountry(1, 2, 1, 5), MakeCountry(2, 1, 1, 5),
                                               MakeCountry(3, 3, 1, 5), MakeCountry(4, 5, 1, 5)};
  WriteRecords("KVNPLAY.DAT", countries);
  WriteBytes("KVNMAIL.DAT", "");
  WriteBytes("KVNSPY.DAT", "");
  WriteBytes("KVNDAY.DAT", "day");

  const ProgramRun run = RunProgram(BuiltProgram("dailymaint"), kFrozenAtHalfPastTen);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output,
            "             Kalvorn Daily Maint File (RUN ONCE PER DAY)\n"
            "\n"
            "Updating user records.....\n"
            "Total users playing Kalvorn: 4\n"
            "\n"
            "Deleteing old messages.\n"
            "\n"
            "Deleting dead spies.\n"
            "Erasing old day file.\n"
            "\n"
            "Kalvorn Maint file complete.\n");
  // The draws 73, 94 and 68 keep the satellites; 5 takes one of country 4's.
  const auto after = ReadRecords<PlayerRecord>("KVNPLAY.DAT");
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(Bytes(after[0]), Bytes(Aged(countries[0], 2)));
  EXPECT_EQ(Bytes(after[1]), Bytes(Aged(countries[1], 1)));
  EXPECT_EQ(Bytes(after[2]), Bytes(Aged(countries[2], 3)));
  EXPECT_EQ(Bytes(after[3]), Bytes(Aged(countries[3], 4)));
  const auto mail = ReadRecords<MessageRecord>("KVNMAIL.DAT");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(Load16(mail[0].FromCountry), 0);
  EXPECT_EQ(Load16(mail[0].ToCountry), 4);
  EXPECT_EQ(View(mail[0].Text), "One of your spy satelites malfunctioned!");
  EXPECT_FALSE(Exists("KVNDAY.DAT"));
}

TEST_F(DailymaintProgramTest, ACountryThatCannotBePutBackIsNamedAsMayBeDamaged) {
  // No satellites, so the writes are the countries going back. The 17th
  // takes 200 bytes and every write after it fails, the put-back of those
  // 200 bytes too: country 17 is left with its daily counters aged and its
  // slot 16 (offset 660) as it was.
  std::vector<PlayerRecord> countries;
  for (uint8_t n = 1; n <= 20; ++n) countries.push_back(MakeCountry(n, 0, 2, 5));
  StoreFlag(Slot(countries[16], 16).Researched, true);
  StoreFlag(Slot(countries[16], 16).Developed, true);
  WriteRecords("KVNPLAY.DAT", countries);
  WriteBytes("KVNMAIL.DAT", "");
  WriteBytes("KVNSPY.DAT", "");
  const ProgramRun run = RunProgram(BuiltProgram("dailymaint"),
                                    WithFaults({"FAULT_OP=write", "FAULT_NTH=17", "FAULT_SHORT=200",
                                                "FAULT_MODE=sticky", "FAULT_ERRNO=ENOSPC"}));
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.errors,
            "dailymaint: cannot write KVNPLAY.DAT: disk write error (code 101); country 17 may be "
            "damaged\n");
  const auto after = ReadRecords<PlayerRecord>("KVNPLAY.DAT");
  ASSERT_EQ(after.size(), countries.size());
  for (size_t i = 0; i < countries.size(); ++i) {
    SCOPED_TRACE("country " + std::to_string(i + 1));
    if (i < 16) {
      EXPECT_TRUE(SameBytes(Bytes(Aged(countries[i], 0)), Bytes(after[i])));
    } else if (i == 16) {
      PlayerRecord aged = Aged(countries[i], 0);
      StoreFlag(Slot(aged, 16).Developed, false);
      const std::string half_aged = Bytes(aged).substr(0, 200) + Bytes(countries[i]).substr(200);
      EXPECT_TRUE(SameBytes(half_aged, Bytes(after[i]))) << "neither as it was nor aged";
    } else {
      EXPECT_TRUE(SameBytes(Bytes(countries[i]), Bytes(after[i])));
    }
  }
}

// A game without satellites, so that its runs do not depend on the clock.
struct QuietGame {
  std::vector<PlayerRecord> countries = {MakeCountry(1, 0, 3, 1), MakeCountry(2, 0, 4, 2),
                                         MakeCountry(3, 0, 5, 3)};
  std::vector<MessageRecord> messages = {
      MakeMessage(1, 2, "kept", 1), MakeMessage(2, -1, "gone", 2), MakeMessage(3, 1, "kept too", 3),
      MakeMessage(1, -1, "gone too", 4)};
  std::vector<SpyRecord> spies = {MakeSpy(1, 2, 0), MakeSpy(2, 3, 4), MakeSpy(3, 1, -1)};
  std::vector<MessageRecord> kept_messages = {messages[0], messages[2]};
  std::vector<SpyRecord> kept_spies = {spies[1], spies[2]};

  void Write() const {
    WriteRecords("KVNPLAY.DAT", countries);
    WriteRecords("KVNMAIL.DAT", messages);
    WriteRecords("KVNSPY.DAT", spies);
    WriteBytes("KVNDAY.DAT", "day");
  }
};

// Both streams into one log file, as a crontab line's `>> daily.log 2>&1`
// sends them: a failure's line starts a line of its own, also when it
// stops the run inside a screen line, and a good night's log is the screen
// text alone.
TEST_F(DailymaintProgramTest, InOneLogTheFailureLineStartsALineOfItsOwn) {
  const std::string title = "             Kalvorn Daily Maint File (RUN ONCE PER DAY)\n\n";
  const struct {
    const char* name;
    void (*damage)();
    int code;
    std::string log;
  } cases[] = {
      {"a good night", [] {}, 0,
       title + "Updating user records....\nTotal users playing Kalvorn: 3\n\n"
               "Deleteing old messages.\nDeleting message #2\nDeleting message #4\n\n"
               "Deleting dead spies....\nErasing old day file.\n\nKalvorn Maint file complete.\n"},
      {"stopped among the dots",
       [] { WriteBytes("KVNPLAY.DAT", ReadBytes("KVNPLAY.DAT").substr(0, 2 * 761 + 100)); }, 100,
       title + "Updating user records...\n"
               "dailymaint: cannot age the countries of KVNPLAY.DAT: it ends in a partial record "
               "of 100 "
               "bytes (code 100)\n"},
      {"stopped behind a title", [] { std::remove("KVNSPY.DAT"); }, 2,
       title + "Updating user records....\nTotal users playing Kalvorn: 3\n\n"
               "Deleteing old messages.\nDeleting message #2\nDeleting message #4\n\n"
               "Deleting dead spies.\n"
               "dailymaint: cannot open KVNSPY.DAT: file not found (code 2)\n"},
      {"stopped after a whole line: no empty line", [] { MakeReadOnly("KVNDAY.DAT"); }, 5,
       title + "Updating user records....\nTotal users playing Kalvorn: 3\n\n"
               "Deleteing old messages.\nDeleting message #2\nDeleting message #4\n\n"
               "Deleting dead spies....\nErasing old day file.\n"
               "dailymaint: cannot erase KVNDAY.DAT: access denied (code 5)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    QuietGame().Write();
    c.damage();
    const ProgramRun run = test::RunCommand(
        {"/bin/sh", "-c", "exec \"$0\" >> night.log 2>&1", BuiltProgram("dailymaint")});
    EXPECT_EQ(run.exit_code, c.code);
    EXPECT_EQ(ReadBytes("night.log"), c.log);
  }
}

// On a terminal the failure line is written once the terminal is given
// back: it starts a row of its own, and so does the shell's prompt after it.
TEST_F(DailymaintProgramTest, OnATerminalTheFailureLineAndThePromptStartRowsOfTheirOwn) {
  QuietGame().Write();
  std::remove("KVNSPY.DAT");
  PtyScreen screen;
  ASSERT_TRUE(screen.Start({BuiltProgram("dailymaint")}));
  EXPECT_EQ(PtyScreen::ExitCode(screen.WaitExit()), 2);
  screen.Settle();
  const std::vector<std::string> rows = screen.Rows();
  ASSERT_GE(rows.size(), 2u) << screen.Text();
  EXPECT_EQ(rows[rows.size() - 2], "Deleting dead spies.") << screen.Text();
  EXPECT_EQ(rows.back(), "dailymaint: cannot open KVNSPY.DAT: file not found (code 2)");
  EXPECT_EQ(screen.CursorRow(), static_cast<int>(rows.size()));
  EXPECT_EQ(screen.CursorColumn(), 0);
}

TEST_F(DailymaintProgramTest, KilledBetweenTheCopyAndTheReplacementTheFileIsWhole) {
  const QuietGame game;
  {
    // The plain steps erase the file before they rename the copy: a kill
    // between the two leaves no file under the name.
    TempDir plain;
    game.Write();
    const pid_t child = fork();
    if (child == 0) {
      RecordFile file;
      RecordFile scrap;
      OpenRecordFile(file, "KVNMAIL.DAT", kMessageRecordSize);
      CreateRecordFile(scrap, "SCRAP.", kMessageRecordSize);
      CloseRecordFile(file);
      CloseRecordFile(scrap);
      EraseFile("KVNMAIL.DAT");
      raise(SIGKILL);
      std::rename("SCRAP", "KVNMAIL.DAT");
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_FALSE(Exists("KVNMAIL.DAT"));
  }

  struct Case {
    const char* name;
    const char* killed_at;  // the rename over this file
  } cases[] = {{"messages", "KVNMAIL.DAT"}, {"spies", "KVNSPY.DAT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    game.Write();
    const ProgramRun killed =
        RunProgram(BuiltProgram("dailymaint"),
                   WithFaults({"FAULT_OP=rename", std::string("FAULT_PATH=") + c.killed_at,
                               "FAULT_ACTION=kill"}));
    EXPECT_EQ(killed.signal, SIGKILL);
    const bool at_mail = std::string(c.killed_at) == "KVNMAIL.DAT";
    // The file stands whole, as it was; the complete copy waits beside it.
    EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), Bytes(at_mail ? game.messages : game.kept_messages));
    EXPECT_EQ(ReadBytes("KVNSPY.DAT"), Bytes(game.spies));
    EXPECT_EQ(ReadBytes("SCRAP"), at_mail ? Bytes(game.kept_messages) : Bytes(game.kept_spies));
    EXPECT_TRUE(Exists("KVNDAY.DAT"));

    // The next run starts from there and ends as a good run does.
    const ProgramRun next = RunProgram(BuiltProgram("dailymaint"));
    EXPECT_EQ(next.exit_code, 0) << next.errors;
    EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), Bytes(game.kept_messages));
    EXPECT_EQ(ReadBytes("KVNSPY.DAT"), Bytes(game.kept_spies));
    EXPECT_FALSE(Exists("SCRAP"));
    EXPECT_FALSE(Exists("KVNDAY.DAT"));
  }
}

TEST_F(DailymaintProgramTest, KilledBeforeAnyFileCallEveryFileIsOldOrNew) {
  const QuietGame game;
  const std::string old_mail = Bytes(game.messages);
  const std::string new_mail = Bytes(game.kept_messages);
  const std::string old_spies = Bytes(game.spies);
  const std::string new_spies = Bytes(game.kept_spies);
  std::vector<std::string> aged;
  for (const PlayerRecord& country : game.countries) aged.push_back(Bytes(Aged(country, 0)));

  int points = 0;
  for (int n = 1; n < 500; ++n) {
    SCOPED_TRACE("killed before file call #" + std::to_string(n));
    TempDir fresh;
    game.Write();
    const ProgramRun run = RunProgram(
        BuiltProgram("dailymaint"),
        WithFaults({"FAULT_OP=any", "FAULT_ACTION=kill", "FAULT_NTH=" + std::to_string(n),
                    "FAULT_FIRED=" + dir_.path() + "/fired"}));
    const bool killed = run.signal == SIGKILL;
    EXPECT_EQ(killed, Exists(dir_.path() + "/fired"));
    std::remove((dir_.path() + "/fired").c_str());

    ASSERT_TRUE(Exists("KVNMAIL.DAT") && Exists("KVNSPY.DAT") && Exists("KVNPLAY.DAT"));
    const std::string mail = ReadBytes("KVNMAIL.DAT");
    const std::string spies = ReadBytes("KVNSPY.DAT");
    const std::string players = ReadBytes("KVNPLAY.DAT");
    EXPECT_TRUE(mail == old_mail || mail == new_mail);
    EXPECT_TRUE(spies == old_spies || spies == new_spies);
    // The countries are aged in order, each one whole.
    ASSERT_EQ(players.size(), game.countries.size() * 761);
    size_t aged_count = 0;
    for (size_t i = 0; i < game.countries.size(); ++i) {
      const std::string record = players.substr(i * 761, 761);
      if (record == aged[i]) {
        EXPECT_EQ(aged_count, i) << "country " << i + 1 << " aged before an earlier one";
        ++aged_count;
      } else {
        EXPECT_EQ(record, Bytes(game.countries[i])) << "country " << i + 1;
      }
    }
    // Each step follows the one before it.
    if (mail == new_mail) {
      EXPECT_EQ(aged_count, game.countries.size());
    }
    if (spies == new_spies) {
      EXPECT_EQ(mail, new_mail);
    }
    if (!Exists("KVNDAY.DAT")) {
      EXPECT_EQ(spies, new_spies);
    }
    if (!killed) {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_FALSE(Exists("KVNDAY.DAT"));
      break;
    }
    ++points;
  }
  EXPECT_GT(points, 20) << "the run makes at least this many file calls";
}

// The same on a game whose last country loses a satellite at the frozen
// time, judged by the shared rules: the only state besides old and new in
// every file is the message of that country written while the country is
// not yet, which a kill between the two writes leaves (two files cannot
// change in one step). Every next run completes.
TEST_F(DailymaintProgramTest, KilledBeforeAnyFileCallOfAGameWithSatellites) {
  const std::vector<std::string> frozen = test::FrozenClock(true);
  const auto write_game = [] { test::WriteGame(test::MakeStandardGame()); };
  std::string problem;
  const test::DailyOutcomes expected =
      test::LearnDailyOutcomes(BuiltProgram("dailymaint"), write_game, frozen, problem);
  ASSERT_EQ(problem, "");
  ASSERT_EQ(expected.losing, std::vector<int>{5});

  int points = 0;
  int message_ahead = 0;
  for (int n = 1; n < 500; ++n) {
    SCOPED_TRACE("killed before file call #" + std::to_string(n));
    TempDir fresh;
    write_game();
    std::vector<std::string> env = frozen;
    for (const std::string& fault : {std::string("FAULT_OP=any"), std::string("FAULT_ACTION=kill"),
                                     "FAULT_NTH=" + std::to_string(n)}) {
      env.push_back(fault);
    }
    const ProgramRun run = RunProgram(BuiltProgram("dailymaint"), env);
    const test::DailyVerdict verdict = test::JudgeDailyFiles(expected, true);
    EXPECT_EQ(verdict.problem, "");
    message_ahead += verdict.message_ahead;
    const ProgramRun next = RunProgram(BuiltProgram("dailymaint"), frozen);
    EXPECT_EQ(next.exit_code, 0) << next.errors;
    EXPECT_FALSE(Exists("SCRAP"));
    if (run.signal != SIGKILL) {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_TRUE(verdict.complete);
      break;
    }
    ++points;
  }
  EXPECT_GT(points, 40);
  // Killed before the write of the last country: seeking back to where it
  // was read asks the file system nothing.
  EXPECT_EQ(message_ahead, 1);
}

}  // namespace
}  // namespace kvn
