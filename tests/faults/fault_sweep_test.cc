// Every file operation of the batch programs made to fail in turn: for each
// kind of call and each errno that the host may give for it, the 1st, 2nd,
// ... call of that kind fails once, or fails with every call after it, until
// a run makes fewer such calls than the fault point. After each run the
// program has ended by itself, its exit code says whether a step failed,
// and every data file is as it was or as a good run leaves it. A read or
// write cut short transfers 3 bytes, once, or (sticky) before every later
// call fails; a call interrupted by a signal (EINTR, once only: a retried
// call that is always interrupted never ends) is retried, and the run does
// the whole day.
//
// A failing row is reproduced by hand, on a copy of the game, with the
// variables its trace names and LD_PRELOAD=build/tests/fault_shim.so, e.g.
//   FAULT_OP=write FAULT_ERRNO=EIO FAULT_NTH=3 FAULT_MODE=sticky
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/daily_outcome.h"
#include "tests/support/game_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::DailyOutcomes;
using test::DailyVerdict;
using test::Exists;
using test::FaketimeLibrary;
using test::FaultShimLibrary;
using test::HasSanitizerReport;
using test::JudgeDailyFiles;
using test::LearnDailyOutcomes;
using test::MakeCountry;
using test::MakeMessage;
using test::MakeSpy;
using test::PatternBytes;
using test::ProgramRun;
using test::ReadBytes;
using test::RunProgram;
using test::TempDir;
using test::WriteBytes;
using test::WriteRecords;

constexpr int kMostFaultPoints = 400;
constexpr int kRunTimeoutMs = 20000;

// Six countries; at the frozen time the owners of satellites (1, 2, 4, 5
// and 6) draw 73, 94, 68, 5 and 75, so country 5 loses one and gets a
// message. Two of five messages are deleted, one of four spy groups is
// dead, and a stale SCRAP. from a run stopped earlier lies in the folder.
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
}

std::vector<std::string> FrozenClock() {
  return {"TZ=UTC", "FAKETIME=2024-03-05 10:30:15.50", "FAKETIME_DONT_FAKE_MONOTONIC=1"};
}

struct SweepCase {
  const char* program;
  const char* op;     // a FAULT_OP of the fault injection library
  const char* error;  // an errno name, or "short" for a count of 3 bytes
  bool Interrupted() const { return std::string(error) == "EINTR"; }
  std::vector<const char*> Modes() const {
    if (Interrupted()) return {"once"};
    return {"once", "sticky"};
  }
};

std::string Name(const ::testing::TestParamInfo<SweepCase>& info) {
  return std::string(info.param.program) + "_" + info.param.op + "_" + info.param.error;
}

class FaultSweepTest : public ::testing::TestWithParam<SweepCase> {
 protected:
  // The environment of one faulted run, and its description for traces.
  std::vector<std::string> FaultEnv(const char* mode, int nth, std::string& description) const {
    const SweepCase& c = GetParam();
    // Only the daily run reads the clock; libfaketime makes file calls of
    // its own (it ends the program when its ftruncate fails), so it is
    // loaded only where it is needed.
    const bool clock = std::string(c.program) == "dailymaint";
    std::vector<std::string> env = clock ? FrozenClock() : std::vector<std::string>{};
    std::vector<std::string> faults = {std::string("FAULT_OP=") + c.op,
                                       "FAULT_NTH=" + std::to_string(nth),
                                       std::string("FAULT_MODE=") + mode};
    if (std::string(c.error) == "short") {
      // After a short transfer, a write fails as on a full disk, a read
      // with an I/O error.
      faults.push_back("FAULT_SHORT=3");
      faults.push_back(std::string(c.op) == "write" ? "FAULT_ERRNO=ENOSPC" : "FAULT_ERRNO=EIO");
    } else {
      faults.push_back(std::string("FAULT_ERRNO=") + c.error);
    }
    description.clear();
    for (const std::string& f : faults) description += f + " ";
    env.insert(env.end(), faults.begin(), faults.end());
    env.push_back("FAULT_FIRED=" + Marker());
    env.push_back("LD_PRELOAD=" + FaultShimLibrary() + (clock ? ":" + FaketimeLibrary() : ""));
    return env;
  }
  std::string Marker() const { return dir_.path() + "/fired"; }
  // Runs the program on a fresh game for every fault point of `mode` until
  // the fault no longer fires; `judge` looks at each run. Returns the
  // number of points at which the fault fired.
  int Sweep(const char* mode, const std::function<void()>& write_game,
            const std::function<void(const ProgramRun&, bool fired)>& judge) {
    int points = 0;
    for (int n = 1; n <= kMostFaultPoints; ++n) {
      std::string description;
      const std::vector<std::string> env = FaultEnv(mode, n, description);
      SCOPED_TRACE(std::string(GetParam().program) + " with " + description);
      TempDir fresh;
      write_game();
      std::remove(Marker().c_str());
      test::RunOptions options;
      options.env = env;
      options.timeout_ms = kRunTimeoutMs;
      const ProgramRun run = RunProgram(BuiltProgram(GetParam().program), options);
      const bool fired = Exists(Marker());
      EXPECT_FALSE(run.timed_out) << "the run must end by itself";
      EXPECT_EQ(run.signal, 0);
      EXPECT_FALSE(HasSanitizerReport(run.errors)) << run.errors;
      judge(run, fired);
      if (::testing::Test::HasFailure()) return points;
      if (!fired) return points;
      ++points;
    }
    ADD_FAILURE() << "more than " << kMostFaultPoints << " fault points";
    return points;
  }

  TempDir dir_;
};

// A failure line names the first failed step; the exit code is its code.
// A country whose record could not be put back is named behind it.
void ExpectFailureLine(const char* program, const ProgramRun& run) {
  const std::regex line(std::string(program) + ": cannot [^\n]+ \\(code " +
                        std::to_string(run.exit_code) +
                        "\\)(; country [1-9][0-9]* may be damaged)?\n");
  EXPECT_TRUE(std::regex_match(run.errors, line)) << "standard error: " << run.errors;
}

using DailymaintFaultSweep = FaultSweepTest;

TEST_P(DailymaintFaultSweep, EveryFileIsOldOrNewAndAFailedStepIsReported) {
  std::string problem;
  std::vector<std::string> learn_env = FrozenClock();
  learn_env.push_back("LD_PRELOAD=" + FaultShimLibrary() + ":" + FaketimeLibrary());
  const DailyOutcomes expected =
      LearnDailyOutcomes(BuiltProgram("dailymaint"), WriteSmallGame, learn_env, problem);
  ASSERT_EQ(problem, "");
  ASSERT_EQ(expected.losing, std::vector<int>{4}) << "country 5 loses a satellite";

  const std::string error = GetParam().error;
  const std::string op = GetParam().op;
  // A file that vanishes between its look-up and its erase is as good as
  // erased: only an injected ENOENT makes it stay.
  const bool day_may_stay = error == "ENOENT" && (op == "stat" || op == "unlink");
  for (const char* mode : GetParam().Modes()) {
    const int points = Sweep(mode, WriteSmallGame, [&](const ProgramRun& run, bool fired) {
      const DailyVerdict verdict = JudgeDailyFiles(expected, false);
      EXPECT_EQ(verdict.problem, "");
      if (GetParam().Interrupted()) {
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        EXPECT_TRUE(verdict.complete) << "an interrupted call is made again";
      }
      if (run.exit_code == 0) {
        EXPECT_EQ(run.errors, "");
        EXPECT_TRUE(verdict.complete ||
                    (day_may_stay && !verdict.day_erased && verdict.aged == 6 && verdict.spies_new))
            << "a run that ends with 0 has done the whole day";
      } else {
        ExpectFailureLine("dailymaint", run);
      }
      if (!fired) {
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(verdict.complete);
      }
    });
    EXPECT_GT(points, 0) << "the run makes " << op << " calls that the fault library sees";
  }
}

std::vector<SweepCase> DailymaintCases() {
  std::vector<SweepCase> cases;
  for (const char* op :
       {"open", "read", "write", "fsync", "rename", "unlink", "fstat", "stat", "chmod"}) {
    for (const char* error : {"ENOENT", "EACCES", "EIO", "ENOSPC", "EROFS", "EINTR"}) {
      cases.push_back({"dailymaint", op, error});
    }
  }
  cases.push_back({"dailymaint", "read", "short"});
  cases.push_back({"dailymaint", "write", "short"});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, DailymaintFaultSweep, ::testing::ValuesIn(DailymaintCases()),
                         Name);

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

using InitfilesFaultSweep = FaultSweepTest;

TEST_P(InitfilesFaultSweep, EachBaseFileIsEmptiedOrNamedAsFailedAndKept) {
  for (const char* mode : GetParam().Modes()) {
    const int points = Sweep(mode, WriteGameInProgress, [&](const ProgramRun& run, bool fired) {
      std::string failed;
      for (const BaseFile& file : kBaseFiles) {
        SCOPED_TRACE(file.name);
        const bool named = run.errors.find(std::string("initfiles: cannot create ") + file.name +
                                           ":") != std::string::npos;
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
    EXPECT_GT(points, 0) << "the run makes " << GetParam().op
                         << " calls that the fault library sees";
  }
}

std::vector<SweepCase> InitfilesCases() {
  std::vector<SweepCase> cases;
  // The initializer reads and writes nothing, so it has no short transfers.
  for (const char* op : {"open", "fstat", "stat", "ftruncate"}) {
    for (const char* error : {"ENOENT", "EACCES", "EIO", "ENOSPC", "EROFS", "EINTR"}) {
      cases.push_back({"initfiles", op, error});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, InitfilesFaultSweep, ::testing::ValuesIn(InitfilesCases()), Name);

}  // namespace
}  // namespace kvn
