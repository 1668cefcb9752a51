// Every file call of the batch programs made to fail in turn, in a child,
// through the file system seam: for each kind of call and each errno that
// the host may give for it, the 1st, 2nd, ... call of that kind fails once,
// or fails with every call after it, until a run makes fewer such calls
// than the fault point. The run is the program's own work (the game's lock,
// the daily run or the initializer, and the failure line), on a screen
// model, with the clock injected. After each run it has returned by itself,
// its exit code says whether a step failed, and every data file is as it
// was or as a good run leaves it. A read or write cut short transfers 3
// bytes, once, or (sticky) before every later call fails; a call
// interrupted by a signal (EINTR, once only: a retried call that is always
// interrupted never ends) is retried, and the run does the whole day.
//
// A failing row names its fault point in its trace, and is reproduced with
// --gtest_filter and that row's name. The built programs themselves meet
// the same calls: the last test fails a system call of each under the
// fault injection library (LD_PRELOAD) and the same call at the seam, and
// finds the same report and the same files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/batch_run.h"
#include "tests/support/daily_fixture.h"
#include "tests/support/daily_outcome.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/file_attributes.h"
#include "tests/support/game_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"

namespace kvn {
namespace {

using test::BatchRun;
using test::BuiltProgram;
using test::DailyOutcomes;
using test::DailyVerdict;
using test::ExtendedAttributesOf;
using test::FaultPlan;
using test::FaultShimLibrary;
using test::FaultyFileSystem;
using test::FileCall;
using test::FileCallName;
using test::FolderContents;
using test::JudgeDailyFiles;
using test::kHalfPastTen;
using test::LearnDailyOutcomes;
using test::MakeCountry;
using test::MakeMessage;
using test::MakeSpy;
using test::PatternBytes;
using test::ProgramRun;
using test::ReadBytes;
using test::RunDailyMaintenanceInProcess;
using test::RunInitializerInProcess;
using test::RunProgram;
using test::TempDir;
using test::WriteBytes;
using test::WriteRecords;

constexpr int kMostFaultPoints = 400;
constexpr unsigned kRunDeadlineSeconds = 20;

// A run that does not end by itself ends the test binary, naming the fault
// point, so that it fails its test instead of stopping the suite.
class RunDeadline {
 public:
  explicit RunDeadline(const std::string& what) {
    std::snprintf(what_, sizeof what_, "the run did not end by itself: %s\n", what.c_str());
    signal(SIGALRM, Expire);
    alarm(kRunDeadlineSeconds);
  }
  ~RunDeadline() { alarm(0); }
  RunDeadline(const RunDeadline&) = delete;
  RunDeadline& operator=(const RunDeadline&) = delete;

 private:
  static void Expire(int) {
    (void)!write(2, what_, std::strlen(what_));
    _exit(1);
  }
  static inline char what_[256] = "";
};

// The extended attributes that the message and spy files of the small game
// have, which every run must leave them with, old or rebuilt.
std::map<std::string, std::string> small_game_attributes;

// One entry of an access control list in the host's encoding: its tag,
// permission bits and id, little-endian.
std::string AccessListEntry(uint16_t tag, uint16_t bits, uint32_t id) {
  std::string entry;
  for (const uint32_t value : {uint32_t{tag}, uint32_t{bits}}) {
    entry += static_cast<char>(value & 0xFF);
    entry += static_cast<char>(value >> 8);
  }
  for (int shift = 0; shift < 32; shift += 8) entry += static_cast<char>((id >> shift) & 0xFF);
  return entry;
}

// Gives the folder a default access control list (version 2, then its
// entries: user, the game's user 65534, group, mask and others). A file made
// in the folder from then on, the copy of a rebuild among them, takes an
// access list with an entry for the game's user, which no rebuilt file may
// keep.
void GiveTheFolderADefaultList() {
  constexpr uint32_t kNoId = 0xFFFFFFFF;
  const std::string list = std::string("\x02\0\0\0", 4) + AccessListEntry(0x01, 6, kNoId) +
                           AccessListEntry(0x02, 6, 65534) + AccessListEntry(0x04, 4, kNoId) +
                           AccessListEntry(0x10, 6, kNoId) + AccessListEntry(0x20, 4, kNoId);
  // Where the file system keeps no access lists, the copies take none.
  (void)setxattr(".", "system.posix_acl_default", list.data(), list.size(), 0);
}

// Six countries; at 10:30:15.50 the owners of satellites (1, 2, 4, 5 and 6)
// draw 73, 94, 68, 5 and 75, so country 5 loses one and gets a message. Two
// of five messages are deleted, one of four spy groups is dead, and a stale
// SCRAP. from a run stopped earlier lies in the folder. The message and spy
// files carry a note each, which their copies must be given, and the copies
// take an access list from the folder, which they must lose.
void WriteSmallGame() {
  WriteRecords("KVNPLAY.DAT",
               std::vector<PlayerRecord>{MakeCountry(1, 2, 1, 5), MakeCountry(2, 1, 2, 6),
                                         MakeCountry(3, 0, 3, 7), MakeCountry(4, 3, 4, 8),
                                         MakeCountry(5, 4, 5, 9), MakeCountry(6, 1, 6, 10)});
  WriteRecords("KVNMAIL.DAT", std::vector<MessageRecord>{
                                  MakeMessage(1, 2, "kept", 1), MakeMessage(2, -1, "gone", 2),
                                  MakeMessage(3, 1, "kept too", 3),
                                  MakeMessage(1, -1, "gone too", 4), MakeMessage(0, 6, "auto", 5)});
  WriteRecords("KVNSPY.DAT", std::vector<SpyRecord>{MakeSpy(1, 2, 3), MakeSpy(2, 3, 0),
                                                    MakeSpy(3, 1, -1), MakeSpy(4, 4, 9)});
  WriteBytes("KVNDAY.DAT", "the day's plays");
  WriteBytes("SCRAP", PatternBytes(200, 9));
  for (const char* name : {"KVNMAIL.DAT", "KVNSPY.DAT"}) {
    const std::string note = std::string("the notes of ") + name;
    // Where the file system keeps no notes, there are none to keep.
    (void)setxattr(name, "user.note", note.data(), note.size(), 0);
  }
  small_game_attributes = ExtendedAttributesOf("KVNMAIL.DAT");
  GiveTheFolderADefaultList();
}

// The three base files hold records; the other files of a game lie beside
// them and must not be touched.
struct BaseFile {
  const char* name;
  std::string records;
};
const BaseFile kBaseFiles[] = {{"KVNPLAY.DAT", PatternBytes(2 * 761, 1)},
                               {"KVNSPY.DAT", PatternBytes(3 * 6, 2)},
                               {"KVNMAIL.DAT", PatternBytes(2 * 79, 3)}};

void WriteGameInProgress() {
  for (const BaseFile& file : kBaseFiles) WriteBytes(file.name, file.records);
  WriteBytes("KVNDAT.DAT", "Game\r\n\r\n\r\nGAME.LOG\r\n");
  WriteBytes("GAME.LOG", "log\r\n");
  WriteBytes("KVNDAY.DAT", "day");
}

BatchRun RunDaily() { return RunDailyMaintenanceInProcess(kHalfPastTen); }

struct Errno {
  const char* name;
  int value;
};
constexpr Errno kErrors[] = {{"ENOENT", ENOENT}, {"EACCES", EACCES}, {"EIO", EIO},
                             {"ENOSPC", ENOSPC}, {"EROFS", EROFS},   {"EINTR", EINTR}};

struct SweepCase {
  const char* program;
  FileCall kind;
  const char* error;  // an errno name, or "short" for a count of 3 bytes
  int value;          // the errno; after a short transfer, of the calls that follow
  bool Interrupted() const { return value == EINTR; }
  bool Short() const { return std::string(error) == "short"; }
  std::vector<bool> Stickiness() const {
    if (Interrupted()) return {false};
    return {false, true};
  }
};

std::string Name(const ::testing::TestParamInfo<SweepCase>& info) {
  return std::string(info.param.program) + "_" + FileCallName(info.param.kind) + "_" +
         info.param.error;
}

class FaultSweepTest : public ::testing::TestWithParam<SweepCase> {
 protected:
  // Runs `run` on a fresh game for every fault point, failing once or
  // sticky, until the fault no longer fires; `judge` looks at each run.
  // Returns the number of points at which the fault fired.
  int Sweep(bool sticky, const std::function<void()>& write_game,
            const std::function<BatchRun()>& run,
            const std::function<void(const BatchRun&, bool fired)>& judge) {
    const SweepCase& c = GetParam();
    for (int n = 1; n <= kMostFaultPoints; ++n) {
      const std::string point = std::string(c.program) + ": " + FileCallName(c.kind) + " #" +
                                std::to_string(n) + " " + c.error +
                                (sticky ? " and every one after it" : " once");
      SCOPED_TRACE(point);
      TempDir fresh;
      write_game();
      BatchRun done;
      bool fired = false;
      {
        FaultyFileSystem faults(FaultPlan{.kind = c.kind,
                                          .nth = n,
                                          .error = c.value,
                                          .sticky = sticky,
                                          .short_count = c.Short() ? 3 : -1});
        RunDeadline deadline(point);
        done = run();
        fired = faults.fired();
      }
      EXPECT_FALSE(done.game_busy);
      judge(done, fired);
      if (::testing::Test::HasFailure() || !fired) return n - 1;
    }
    ADD_FAILURE() << "more than " << kMostFaultPoints << " fault points";
    return kMostFaultPoints;
  }
};

// A failure line names the first failed step; the exit code is its code.
// A country whose record could not be put back is named behind it.
void ExpectFailureLine(const char* program, const BatchRun& run) {
  const std::regex line(std::string(program) + ": cannot [^\n]+ \\(code " +
                        std::to_string(run.exit_code) +
                        "\\)(; country [1-9][0-9]* may be damaged)?\n");
  EXPECT_TRUE(std::regex_match(run.errors, line)) << "standard error: " << run.errors;
}

using DailymaintFaultSweep = FaultSweepTest;

TEST_P(DailymaintFaultSweep, EveryFileIsOldOrNewAndAFailedStepIsReported) {
  std::string problem;
  const DailyOutcomes expected = LearnDailyOutcomes(
      WriteSmallGame,
      [] {
        const BatchRun run = RunDaily();
        return run.exit_code == 0 ? std::string() : "the good run failed: " + run.errors;
      },
      problem);
  ASSERT_EQ(problem, "");
  ASSERT_EQ(expected.losing, std::vector<int>{4}) << "country 5 loses a satellite";

  const FileCall kind = GetParam().kind;
  // A file that vanishes between its look-up and its erase is as good as
  // erased: only an injected ENOENT makes it stay.
  const bool day_may_stay =
      GetParam().value == ENOENT && (kind == FileCall::kStat || kind == FileCall::kUnlink);
  for (const bool sticky : GetParam().Stickiness()) {
    const int points =
        Sweep(sticky, WriteSmallGame, RunDaily, [&](const BatchRun& run, bool fired) {
          const DailyVerdict verdict = JudgeDailyFiles(expected, false);
          EXPECT_EQ(verdict.problem, "");
          EXPECT_EQ(ExtendedAttributesOf("KVNMAIL.DAT"), small_game_attributes);
          EXPECT_EQ(ExtendedAttributesOf("KVNSPY.DAT").size(), small_game_attributes.size())
              << "the spy file keeps its note and takes no access list";
          if (GetParam().Interrupted()) {
            EXPECT_EQ(run.exit_code, 0) << run.errors;
            EXPECT_TRUE(verdict.complete) << "an interrupted call is made again";
          }
          if (run.exit_code == 0) {
            EXPECT_EQ(run.errors, "");
            EXPECT_TRUE(verdict.complete || (day_may_stay && !verdict.day_erased &&
                                             verdict.aged == 6 && verdict.spies_new))
                << "a run that ends with 0 has done the whole day";
          } else {
            ExpectFailureLine("dailymaint", run);
          }
          if (!fired) {
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_TRUE(verdict.complete);
          }
        });
    EXPECT_GT(points, 0) << "the run makes " << FileCallName(kind) << " calls at the seam";
  }
}

std::vector<SweepCase> DailymaintCases() {
  std::vector<SweepCase> cases;
  for (const FileCall kind :
       {FileCall::kOpen, FileCall::kRead, FileCall::kWrite, FileCall::kFsync, FileCall::kRename,
        FileCall::kUnlink, FileCall::kFstat, FileCall::kStat, FileCall::kChmod, FileCall::kList,
        FileCall::kXattr}) {
    for (const Errno& error : kErrors)
      cases.push_back({"dailymaint", kind, error.name, error.value});
  }
  // After a short transfer, a write fails as on a full disk, a read with an
  // I/O error.
  cases.push_back({"dailymaint", FileCall::kRead, "short", EIO});
  cases.push_back({"dailymaint", FileCall::kWrite, "short", ENOSPC});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, DailymaintFaultSweep, ::testing::ValuesIn(DailymaintCases()),
                         Name);

using InitfilesFaultSweep = FaultSweepTest;

TEST_P(InitfilesFaultSweep, EachBaseFileIsEmptiedOrNamedAsFailedAndKept) {
  for (const bool sticky : GetParam().Stickiness()) {
    const int points = Sweep(
        sticky, WriteGameInProgress, RunInitializerInProcess, [&](const BatchRun& run, bool fired) {
          std::string failed;
          for (const BaseFile& file : kBaseFiles) {
            SCOPED_TRACE(file.name);
            const bool named = run.errors.find(std::string("initfiles: cannot create ") +
                                               file.name + ":") != std::string::npos;
            if (named) failed += file.name;
            // Emptied, or named as failed and kept whole.
            EXPECT_EQ(ReadBytes(file.name), named ? file.records : "");
          }
          EXPECT_EQ(ReadBytes("KVNDAT.DAT"), "Game\r\n\r\n\r\nGAME.LOG\r\n");
          EXPECT_EQ(ReadBytes("GAME.LOG"), "log\r\n");
          EXPECT_EQ(ReadBytes("KVNDAY.DAT"), "day");
          EXPECT_EQ(run.exit_code == 0, failed.empty());
          if (GetParam().Interrupted()) {
            EXPECT_EQ(run.exit_code, 0) << "an interrupted call is made again: " << run.errors;
          }
          if (!fired) {
            EXPECT_EQ(run.exit_code, 0);
          }
        });
    EXPECT_GT(points, 0) << "the run makes " << FileCallName(GetParam().kind)
                         << " calls at the seam";
  }
}

std::vector<SweepCase> InitfilesCases() {
  std::vector<SweepCase> cases;
  // The initializer reads and writes nothing, so it has no short transfers.
  for (const FileCall kind :
       {FileCall::kOpen, FileCall::kFstat, FileCall::kStat, FileCall::kTruncate}) {
    for (const Errno& error : kErrors)
      cases.push_back({"initfiles", kind, error.name, error.value});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, InitfilesFaultSweep, ::testing::ValuesIn(InitfilesCases()), Name);

// The built program, with a system call failed by the fault injection
// library, ends as its own work does with the same call failed at the
// seam: the same exit code, the same line on standard error, the same files.
TEST(BuiltProgramFaultTest, AFailingSystemCallIsReportedAsAtTheSeam) {
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> shim;  // the fault injection library's variables
    FaultPlan plan;
    int exit_code;
    const char* error_line;
  } cases[] = {
      {"the second country cannot be written",
       "dailymaint",
       {"FAULT_OP=write", "FAULT_ERRNO=EIO", "FAULT_NTH=2"},
       {.kind = FileCall::kWrite, .nth = 2, .error = EIO},
       160,
       "dailymaint: cannot write KVNPLAY.DAT: write fault (code 160)\n"},
      {"the messages' copy cannot take their place",
       "dailymaint",
       {"FAULT_OP=rename", "FAULT_ERRNO=EACCES", "FAULT_NTH=1"},
       {.kind = FileCall::kRename, .nth = 1, .error = EACCES},
       5,
       "dailymaint: cannot replace KVNMAIL.DAT: access denied (code 5)\n"},
      {"the spy file cannot be opened",
       "initfiles",
       {"FAULT_OP=open", "FAULT_ERRNO=EACCES", "FAULT_NTH=3"},
       {.kind = FileCall::kOpen, .nth = 3, .error = EACCES},
       5,
       "initfiles: cannot create KVNSPY.DAT: access denied (code 5)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool daily = std::string(c.program) == "dailymaint";
    const auto write_game = daily ? WriteSmallGame : WriteGameInProgress;

    TempDir built;
    write_game();
    // libfaketime makes file calls of its own; only the daily run reads the
    // clock.
    std::vector<std::string> env =
        daily ? test::FrozenClock(true)
              : std::vector<std::string>{"LD_PRELOAD=" + FaultShimLibrary()};
    env.insert(env.end(), c.shim.begin(), c.shim.end());
    const ProgramRun program = RunProgram(BuiltProgram(c.program), env);
    EXPECT_EQ(program.exit_code, c.exit_code);
    EXPECT_EQ(program.errors, c.error_line);
    const auto program_files = FolderContents();

    TempDir here;
    write_game();
    BatchRun run;
    {
      FaultyFileSystem faults(c.plan);
      run = daily ? RunDaily() : RunInitializerInProcess();
      EXPECT_TRUE(faults.fired());
    }
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.errors, c.error_line);
    EXPECT_EQ(FolderContents(), program_files);
  }
}

}  // namespace
}  // namespace kvn
