// The game's lock: one holder at a time, nothing made in the folder, nothing
// left to a child; a wait with its line and its limit; the day programs'
// marks, by which a night or initfiles refuses at once while another day
// program works, and waits for any other holder; and two nights started
// together do the day once. The editor's side is in sysedit_write_back_test.cc.
#include "common/files/game_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/host/break_signal.h"
#include "common/records/field_codec.h"
#include "common/records/player_record.h"
#include "tests/support/game_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

extern char** environ;

namespace kvn {
namespace {

using test::BuiltProgram;
using test::FaultShimLibrary;
using test::FolderContents;
using test::ProcessState;
using test::ProgramRun;
using test::PtyScreen;
using test::ReadRecords;
using test::RunProgram;
using test::TempDir;
using test::WriteBytes;

std::string BusyLine(const std::string& program) {
  return program + ": another program is working on this game; nothing was changed\n";
}

void WriteGame() {
  ASSERT_EQ(sample::WriteSampleGame(), 0);
  WriteBytes("KVNDAY.DAT", "the day's plays");
}

std::vector<int16_t> DaysSinceBid() {
  std::vector<int16_t> days;
  for (const PlayerRecord& country : ReadRecords<PlayerRecord>("KVNPLAY.DAT"))
    days.push_back(Load16(country.DaysSinceBid));
  return days;
}

std::vector<int16_t> OneDayOn(std::vector<int16_t> days) {
  for (int16_t& d : days) d = static_cast<int16_t>(d + 1);
  return days;
}

TEST(GameLockTest, OneHolderAtATimeAndNothingMadeInTheFolder) {
  TempDir dir;
  WriteBytes("KVNPLAY.DAT", "");
  const auto before = FolderContents();
  GameLock first;
  GameLock second;
  ASSERT_EQ(TryLockGame(first), GameLockState::kTaken);
  EXPECT_GT(first.fd_, 2) << "never a standard stream";
  EXPECT_EQ(TryLockGame(second), GameLockState::kBusy);
  EXPECT_EQ(second.fd_, -1);
  {
    // Another folder is another game.
    TempDir other;
    GameLock elsewhere;
    EXPECT_EQ(TryLockGame(elsewhere), GameLockState::kTaken);
    UnlockGame(elsewhere);
  }
  UnlockGame(first);
  EXPECT_EQ(TryLockGame(second), GameLockState::kTaken);
  UnlockGame(second);
  EXPECT_EQ(FolderContents(), before) << "the lock makes no file";
}

// A program that waits for the lock (gamefiles' backup and restore): at
// once when it is free; otherwise one line, then a look every 50 ms until
// it is free, the limit has passed or the break key ends the wait. The
// limits here are short; the programs wait kGameLockWaitLimitMs.
TEST(GameLockWaitTest, AFreeLockIsTakenAtOnceWithoutALine) {
  TempDir dir;
  std::FILE* errors = std::tmpfile();
  GameLock lock;
  EXPECT_EQ(LockGameWaiting(lock, "gamefiles", errors, 100), GameLockWait::kTaken);
  EXPECT_GE(lock.fd_, 3);
  UnlockGame(lock);
  EXPECT_EQ(test::ReadStream(errors), "");
  EXPECT_EQ(kGameLockWaitLimitMs, 10 * 60 * 1000) << "the limit the documents give";
}

TEST(GameLockWaitTest, AHeldLockIsWaitedForAndGivenUpOnAfterTheLimit) {
  TempDir dir;
  GameLock holder;
  ASSERT_EQ(TryLockGame(holder), GameLockState::kTaken);
  std::FILE* errors = std::tmpfile();
  GameLock lock;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LockGameWaiting(lock, "gamefiles", errors, 300), GameLockWait::kGaveUp);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300)) << "it waited out its limit";
  EXPECT_LT(waited, std::chrono::seconds(20)) << "and gave up then";
  EXPECT_EQ(lock.fd_, -1);
  EXPECT_EQ(test::ReadStream(errors),
            "gamefiles: another program is working on this game; waiting up to 300 "
            "milliseconds\n");
  UnlockGame(holder);
}

TEST(GameLockWaitTest, TheWaitGoesOnOnceTheHolderLetsGo) {
  TempDir dir;
  GameLock holder;
  ASSERT_EQ(TryLockGame(holder), GameLockState::kTaken);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    UnlockGame(holder);
  });
  std::FILE* errors = std::tmpfile();
  GameLock lock;
  EXPECT_EQ(LockGameWaiting(lock, "gamefiles", errors, 60 * 1000), GameLockWait::kTaken);
  release.join();
  EXPECT_GE(lock.fd_, 3);
  UnlockGame(lock);
  EXPECT_EQ(test::ReadStream(errors),
            "gamefiles: another program is working on this game; waiting up to 1 minute\n");
}

TEST(GameLockWaitTest, TheBreakKeyEndsTheWaitAtOnce) {
  TempDir dir;
  GameLock holder;
  ASSERT_EQ(TryLockGame(holder), GameLockState::kTaken);
  WatchBreakKey();
  std::thread interrupt([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(getpid(), SIGINT);
  });
  std::FILE* errors = std::tmpfile();
  GameLock lock;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LockGameWaiting(lock, "gamefiles", errors, 10 * 60 * 1000), GameLockWait::kBroken);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  interrupt.join();
  signal(SIGINT, SIG_DFL);  // the test process takes the break key back
  ClearBreak();
  EXPECT_EQ(lock.fd_, -1);
  std::fclose(errors);
  UnlockGame(holder);
}

TEST(GameLockTest, AProgramStartedWhileTheLockIsHeldDoesNotKeepIt) {
  TempDir dir;
  GameLock lock;
  ASSERT_EQ(TryLockGame(lock), GameLockState::kTaken);
  pid_t child = -1;
  const char* argv[] = {"/bin/sleep", "30", nullptr};
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  UnlockGame(lock);
  GameLock again;
  // A descriptor inherited by the child would hold the lock for it.
  EXPECT_EQ(TryLockGame(again), GameLockState::kTaken);
  UnlockGame(again);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// The day programs' marks, in process: a day program at work refuses
// another at once, with nothing written, while any other taker waits; the
// marks go with the lock.
TEST(DayLockTest, ADayProgramAtWorkRefusesAnotherAtOnceAndOnlyThat) {
  TempDir dir;
  std::FILE* errors = std::tmpfile();
  GameLock night;
  ASSERT_EQ(LockGameForDay(night, "dailymaint", errors, 100), GameLockWait::kTaken);
  EXPECT_GE(night.fd_, 3);
  GameLock second;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LockGameForDay(second, "initfiles", errors, 60 * 1000), GameLockWait::kRefused);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "at once";
  EXPECT_EQ(second.fd_, -1);
  EXPECT_EQ(test::ReadStream(errors), "") << "no line: the caller says it";
  // A backup or an editor's write waits for it, and gives up after its limit.
  std::FILE* backup_errors = std::tmpfile();
  GameLock backup;
  EXPECT_EQ(LockGameWaiting(backup, "gamefiles", backup_errors, 200), GameLockWait::kGaveUp);
  EXPECT_EQ(test::ReadStream(backup_errors),
            "gamefiles: another program is working on this game; waiting up to 200 "
            "milliseconds\n");
  UnlockGame(night);
  EXPECT_EQ(LockGameForDay(second, "initfiles", errors, 100), GameLockWait::kTaken)
      << "the marks went with the lock";
  UnlockGame(second);
}

TEST(DayLockTest, ADayProgramWaitsForAnyOtherHolderAndGivesUpAfterTheLimit) {
  TempDir dir;
  GameLock holder;  // a backup, an editor's write, flock(1)
  ASSERT_EQ(TryLockGame(holder), GameLockState::kTaken);
  std::FILE* errors = std::tmpfile();
  GameLock night;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LockGameForDay(night, "dailymaint", errors, 300), GameLockWait::kGaveUp);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(night.fd_, -1);
  EXPECT_EQ(test::ReadStream(errors),
            "dailymaint: another program is working on this game; waiting up to 300 "
            "milliseconds\n");
  // Nothing of the night is left: another day program is not refused.
  UnlockGame(holder);
  GameLock next;
  EXPECT_EQ(LockGameForDay(next, "dailymaint", errors, 100), GameLockWait::kTaken);
  UnlockGame(next);
}

// A day program at work (played by the test) keeps the batch programs out
// at once: they end with 75 and their line, show nothing and change
// nothing; once it is done they do their work.
TEST(GameLockTest, ABatchProgramMeetingADayProgramRefusesAtOnce) {
  for (const char* program : {"dailymaint", "initfiles"}) {
    SCOPED_TRACE(program);
    TempDir dir;
    WriteGame();
    WriteBytes("SCRAP", "a stale copy");
    const auto before = FolderContents();
    std::FILE* errors = std::tmpfile();
    GameLock night;
    ASSERT_EQ(LockGameForDay(night, "dailymaint", errors, 100), GameLockWait::kTaken);
    const ProgramRun busy = RunProgram(BuiltProgram(program));
    EXPECT_EQ(busy.exit_code, 75);
    EXPECT_EQ(busy.output, "") << "nothing shown";
    EXPECT_EQ(busy.errors, BusyLine(program));
    EXPECT_EQ(FolderContents(), before);

    // On a terminal too, nothing but the line: the console never started.
    PtyScreen screen;
    ASSERT_TRUE(screen.Start({BuiltProgram(program)}));
    EXPECT_EQ(PtyScreen::ExitCode(screen.WaitExit()), 75);
    screen.Pump(20);
    const std::string line = BusyLine(program);
    EXPECT_EQ(screen.Raw(), line.substr(0, line.size() - 1) + "\r\n");
    EXPECT_EQ(FolderContents(), before);

    UnlockGame(night);
    std::fclose(errors);
    const ProgramRun free = RunProgram(BuiltProgram(program));
    EXPECT_EQ(free.exit_code, 0) << free.errors;
    EXPECT_NE(FolderContents(), before) << "with the lock free the program does its work";
  }
}

// Any other holder (a backup, an editor's write, flock(1)) is waited for:
// one line on standard error, nothing done meanwhile, the work once it is
// free.
TEST(GameLockTest, ABatchProgramWaitsForAnyOtherHolder) {
  for (const char* program : {"dailymaint", "initfiles"}) {
    SCOPED_TRACE(program);
    TempDir dir;
    WriteGame();
    const auto before = FolderContents();
    GameLock holder;
    ASSERT_EQ(TryLockGame(holder), GameLockState::kTaken);
    test::Started run = test::StartProgram(BuiltProgram(program));
    const std::string waiting =
        std::string(program) +
        ": another program is working on this game; waiting up to 10 minutes\n";
    EXPECT_EQ(test::ReadUntil(run.errors, waiting), waiting);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(FolderContents(), before) << "nothing while it waits";
    UnlockGame(holder);
    EXPECT_EQ(test::WaitExit(run.pid), 0);
    EXPECT_EQ(test::ReadUntil(run.errors, "\n"), "") << "no other line";
    close(run.errors);
    EXPECT_NE(FolderContents(), before);
  }
}

// A night that waits for a backup holds its marks meanwhile: a second
// night started then refuses at once, and the day is done once, by the
// first, after the backup.
TEST(GameLockTest, ANightThatWaitsKeepsASecondNightOut) {
  TempDir dir;
  WriteGame();
  const std::vector<int16_t> days = DaysSinceBid();
  GameLock backup;
  ASSERT_EQ(TryLockGame(backup), GameLockState::kTaken);
  test::Started first = test::StartProgram(BuiltProgram("dailymaint"));
  const std::string waiting =
      "dailymaint: another program is working on this game; waiting up to 10 minutes\n";
  ASSERT_EQ(test::ReadUntil(first.errors, waiting), waiting);
  const ProgramRun second = RunProgram(BuiltProgram("dailymaint"));
  EXPECT_EQ(second.exit_code, 75);
  EXPECT_EQ(second.errors, BusyLine("dailymaint"));
  EXPECT_EQ(DaysSinceBid(), days);
  UnlockGame(backup);
  EXPECT_EQ(test::WaitExit(first.pid), 0);
  close(first.errors);
  EXPECT_EQ(DaysSinceBid(), OneDayOn(days));
}

// The first run stopped once it holds the lock, just before it opens the
// message file; a second run, or initfiles, then refuses at once (it does
// not wait: it would do the day again once the first has ended), and the
// day is done once, by the first.
TEST(GameLockTest, ADayProgramStartedWhileANightWorksRefusesAndTheDayIsDoneOnce) {
  for (const char* second_program : {"dailymaint", "initfiles"}) {
    SCOPED_TRACE(second_program);
    TempDir dir;
    WriteGame();
    const std::vector<int16_t> days = DaysSinceBid();
    PtyScreen first;
    ASSERT_TRUE(first.Start({BuiltProgram("dailymaint")},
                            {"LD_PRELOAD=" + FaultShimLibrary(), "FAULT_OP=open",
                             "FAULT_PATH=KVNMAIL", "FAULT_ACTION=stop", "FAULT_FIRED=stopped"}));
    const long end = PtyScreen::NowMs() + 5000;
    while (!(test::Exists("stopped") && ProcessState(first.pid()) == 'T') &&
           PtyScreen::NowMs() < end) {
      first.Pump(5);
    }
    ASSERT_EQ(ProcessState(first.pid()), 'T') << first.Text();
    std::remove("stopped");
    const auto held = FolderContents();

    const ProgramRun second = RunProgram(BuiltProgram(second_program));
    EXPECT_EQ(second.exit_code, 75);
    EXPECT_EQ(second.output, "");
    EXPECT_EQ(second.errors, BusyLine(second_program));
    EXPECT_EQ(FolderContents(), held);

    kill(first.pid(), SIGCONT);
    EXPECT_EQ(PtyScreen::ExitCode(first.WaitExit()), 0) << first.Text();
    EXPECT_EQ(DaysSinceBid(), OneDayOn(days));
  }
}

// Two nights held at their very first file call, the open of the folder
// for the lock, and let go together, a few dozen times: each time one
// does the day and the other refuses at once.
TEST(GameLockTest, TwoNightsStartedTogetherDoTheDayOnce) {
  constexpr int kTrials = 30;
  const std::vector<std::string> held_at_start = {
      "LD_PRELOAD=" + FaultShimLibrary(), "FAULT_OP=open", "FAULT_NTH=1", "FAULT_ACTION=stop"};
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    TempDir dir;
    WriteGame();
    const std::vector<int16_t> days = DaysSinceBid();
    test::Started nights[2] = {
        test::StartProgram(BuiltProgram("dailymaint"), {}, held_at_start),
        test::StartProgram(BuiltProgram("dailymaint"), {}, held_at_start),
    };
    const long end = PtyScreen::NowMs() + 10000;
    while ((ProcessState(nights[0].pid) != 'T' || ProcessState(nights[1].pid) != 'T') &&
           PtyScreen::NowMs() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(ProcessState(nights[0].pid), 'T');
    ASSERT_EQ(ProcessState(nights[1].pid), 'T');
    kill(nights[0].pid, SIGCONT);
    kill(nights[1].pid, SIGCONT);
    int codes[2];
    std::string errors[2];
    for (int i = 0; i < 2; ++i) {
      codes[i] = test::WaitExit(nights[i].pid);
      errors[i] = test::ReadUntil(nights[i].errors, "\n");
      close(nights[i].errors);
    }
    const int refused = codes[0] == 75 ? 0 : 1;
    EXPECT_EQ(codes[refused], 75);
    EXPECT_EQ(errors[refused], BusyLine("dailymaint"));
    EXPECT_EQ(codes[1 - refused], 0) << errors[1 - refused];
    EXPECT_EQ(DaysSinceBid(), OneDayOn(days));
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace kvn
