// The game's lock: one holder at a time, nothing made in the folder, nothing
// left to a child; the batch programs that find it held end with 75 and
// change nothing; the editor holds it only from the read of a record to its
// write, and says so and goes back to the menu when another program holds
// it; and two daily runs at once do the day once.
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
#include "tests/support/editor_run.h"
#include "tests/support/game_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

extern char** environ;

namespace kvn {
namespace {

using test::BuiltProgram;
using test::EditorRun;
using test::FaultShimLibrary;
using test::FolderContents;
using test::ProcessState;
using test::ProgramRun;
using test::PtyScreen;
using test::ReadRecords;
using test::RunProgram;
using test::RunProgramWithInput;
using test::TempDir;
using test::WriteBytes;

std::string BusyLine(const std::string& program) {
  return program + ": another program is working on this game; nothing was changed\n";
}

constexpr char kEditorBusy[] = "Another program is working on this game.\n";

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

TEST(GameLockTest, TheBatchProgramsFindingTheGameLockedChangeNothing) {
  for (const char* program : {"dailymaint", "initfiles"}) {
    SCOPED_TRACE(program);
    TempDir dir;
    WriteGame();
    WriteBytes("SCRAP", "a stale copy");
    const auto before = FolderContents();
    GameLock holder;
    ASSERT_EQ(TryLockGame(holder), GameLockState::kTaken);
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

    UnlockGame(holder);
    const ProgramRun free = RunProgram(BuiltProgram(program));
    EXPECT_EQ(free.exit_code, 0) << free.errors;
    EXPECT_NE(FolderContents(), before) << "with the lock free the program does its work";
  }
}

// The editor without a terminal, with another program holding the game:
// each action that would read a record to write it back says so and goes
// back to the menu having read nothing; the others work as always.
TEST(GameLockTest, TheEditorFindingTheGameLockedGoesBackToTheMenu) {
  const struct {
    const char* action;
    std::string keys;
    const char* not_reached;  // what the action shows once it holds the lock
  } cases[] = {
      {"edit a country", "b\n1\nx\n", "Record #"},
      {"change a spy group", "d\n2\nx\n", "From country #"},
      {"add a spy group", "d\n-1\n1\n2\n3\nx\n", "Saved as record #"},
      {"change a message", "f\n1\nx\n", "Message:"},
      {"add a message", "f\n-1\n1\n2\nhello\nx\n", "Saved as record #"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    TempDir dir;
    WriteGame();
    const auto before = FolderContents();
    GameLock holder;
    ASSERT_EQ(TryLockGame(holder), GameLockState::kTaken);
    const ProgramRun run = RunProgramWithInput(BuiltProgram("sysedit"), c.keys);
    EXPECT_EQ(run.exit_code, 0) << "no failure: " << run.output;
    EXPECT_NE(run.output.find(kEditorBusy + test::kMenuRows[0] + "\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find(c.not_reached), std::string::npos) << run.output;
    EXPECT_EQ(FolderContents(), before);
  }

  // The listings and the log viewer take no lock.
  TempDir dir;
  WriteGame();
  GameLock holder;
  ASSERT_EQ(TryLockGame(holder), GameLockState::kTaken);
  const std::string keys = "a\n" + std::string(30, ' ') + "\nc\n" + std::string(30, ' ') + "\ne\n" +
                           std::string(30, ' ') + "\nh\n" + std::string(30, ' ') + "\nx\n";
  const ProgramRun run = RunProgramWithInput(BuiltProgram("sysedit"), keys);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find("Another program"), std::string::npos) << run.output;
}

// An operator in the middle of a country's edit while the night's run
// starts: the run changes nothing and says why, the edit is written as
// usual, and the next run does the whole day on the edited country.
TEST(GameLockTest, AnEditInProgressKeepsTheDailyRunOutUntilItIsWritten) {
  TempDir dir;
  WriteGame();
  const std::vector<int16_t> days = DaysSinceBid();
  EditorRun editor;
  ASSERT_TRUE(editor.AwaitMenu());
  editor.Line("b");
  editor.Line("1");
  editor.Line("9");
  ASSERT_TRUE(editor.Await("New money? ")) << editor.Text();
  const auto during = FolderContents();

  const ProgramRun locked_out = RunProgram(BuiltProgram("dailymaint"));
  EXPECT_EQ(locked_out.exit_code, 75);
  EXPECT_EQ(locked_out.errors, BusyLine("dailymaint"));
  EXPECT_EQ(FolderContents(), during);

  editor.Line("2500");
  ASSERT_TRUE(editor.Await("Edit which? ")) << editor.Text();
  editor.Line("0");
  ASSERT_TRUE(editor.AwaitMenu()) << editor.Text();
  EXPECT_EQ(Load16(ReadRecords<PlayerRecord>("KVNPLAY.DAT").at(0).Money), 2500);

  // The editor is still open, at its menu: it holds no lock there.
  const ProgramRun night = RunProgram(BuiltProgram("dailymaint"));
  EXPECT_EQ(night.exit_code, 0) << night.errors;
  EXPECT_EQ(DaysSinceBid(), OneDayOn(days));
  EXPECT_EQ(Load16(ReadRecords<PlayerRecord>("KVNPLAY.DAT").at(0).Money), 2500);
  EXPECT_EQ(editor.Exit(), 0);
}

// The first run stopped once it holds the lock, just before it opens the
// message file; a second run then finds the game locked and the day is done
// once, by the first.
TEST(GameLockTest, TwoDailyRunsAtOnceDoTheDayOnce) {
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

  const ProgramRun second = RunProgram(BuiltProgram("dailymaint"));
  EXPECT_EQ(second.exit_code, 75);
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(second.errors, BusyLine("dailymaint"));
  EXPECT_EQ(FolderContents(), held);

  kill(first.pid(), SIGCONT);
  EXPECT_EQ(PtyScreen::ExitCode(first.WaitExit()), 0) << first.Text();
  EXPECT_EQ(DaysSinceBid(), OneDayOn(days));
}

}  // namespace
}  // namespace kvn
