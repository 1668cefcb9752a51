// Every file call of each editor action made to fail in turn: the 1st,
// 2nd, ... open, read, write, fstat, stat or ftruncate of a run through the
// action fails, until the action makes fewer such calls. Each run ends with
// the run-time error report and its code as the exit code (or, where the
// failure is one that the editor takes for a missing file, as the system
// says for that), and every file is as it was or as the action leaves it
// when nothing fails. A few of the same faults on the pseudo-terminal show
// that the terminal is given back.
#include <gtest/gtest.h>
#include <termios.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/editor_run.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::Exists;
using test::FaultShimLibrary;
using test::HasSanitizerReport;
using test::ProgramRun;
using test::PtyScreen;
using test::ReadBytes;
using test::RunOptions;
using test::RunProgram;
using test::TempDir;

constexpr int kMostFaultPoints = 200;

// One menu action, the keys that run it through and leave the editor, and
// whether it writes to a file or cuts one.
struct Action {
  const char* name;
  std::string keys;
  bool writes = false;
  bool cuts = false;
};

const std::string kKeysForPauses(40, ' ');

const Action kActions[] = {
    {"list_players", "a\n" + kKeysForPauses + "\nx\n"},
    {"edit_country", "b\n1\n1\nNew Name\n10\n3\n1\n0\n1\n0\n1\n0\n9\n-7\n0\nx\n", true},
    {"list_spies", "c\n" + kKeysForPauses + "\nx\n"},
    {"change_spy", "d\n2\n5\n6\n7\nx\n", true},
    {"add_spy", "d\n-1\n1\n2\n3\n \nx\n", true},
    {"list_messages", "e\n" + kKeysForPauses + "\nx\n"},
    {"change_message", "f\n1\n2\n3\nChanged text\nx\n", true},
    {"add_message", "f\n-1\n4\n5\nA new message\n \nx\n", true},
    {"reset_log", "g\nx\n", false, true},
    {"view_log", "h\n" + kKeysForPauses + "\nx\n"},
};

const char* const kGameFiles[] = {"KVNPLAY.DAT", "KVNSPY.DAT", "KVNMAIL.DAT", "KVNDAT.DAT",
                                  sample::kSampleLogName};

struct Files {
  std::vector<std::string> bytes;  // in the order of kGameFiles; "(missing)" when absent
};

Files TakeFiles() {
  Files files;
  for (const char* name : kGameFiles)
    files.bytes.push_back(Exists(name) ? ReadBytes(name) : "(missing)");
  return files;
}

struct SweepCase {
  const Action* action;
  const char* op;
  const char* error;
};

std::vector<SweepCase> Cases() {
  struct Kind {
    const char* op;
    std::vector<const char*> errors;
  };
  const Kind kinds[] = {{"open", {"ENOENT", "EACCES", "EIO"}},
                        {"read", {"EIO"}},
                        {"write", {"EIO", "ENOSPC"}},
                        {"fstat", {"EIO"}},
                        {"stat", {"EIO"}},
                        {"ftruncate", {"EIO"}}};
  std::vector<SweepCase> cases;
  for (const Action& action : kActions) {
    for (const Kind& kind : kinds) {
      if (std::string(kind.op) == "write" && !action.writes) continue;
      if (std::string(kind.op) == "ftruncate" && !action.cuts) continue;
      for (const char* error : kind.errors) cases.push_back({&action, kind.op, error});
    }
  }
  return cases;
}

std::string Name(const ::testing::TestParamInfo<SweepCase>& info) {
  return std::string(info.param.action->name) + "_" + info.param.op + "_" + info.param.error;
}

const std::regex kReport("Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r?\n$");

class SyseditFaultSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  ProgramRun Run(const std::vector<std::string>& faults) {
    RunOptions options;
    options.env = faults;
    options.env.push_back("LD_PRELOAD=" + FaultShimLibrary());
    options.env.push_back("FAULT_FIRED=" + dir_.path() + "/fired");
    options.input = &GetParam().action->keys;
    options.timeout_ms = 20000;
    return RunProgram(BuiltProgram("sysedit"), options);
  }
  TempDir dir_;
};

TEST_P(SyseditFaultSweep, TheActionEndsWithTheReportAndChangesOnlyByWhatItFinished) {
  const SweepCase& c = GetParam();
  Files before;
  Files after;
  {
    TempDir good;
    ASSERT_EQ(sample::WriteSampleGame(), 0);
    before = TakeFiles();
    const ProgramRun run = Run({});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    after = TakeFiles();
  }
  const std::string marker = dir_.path() + "/fired";
  int points = 0;
  for (int n = 1; n <= kMostFaultPoints; ++n) {
    const std::vector<std::string> faults = {std::string("FAULT_OP=") + c.op,
                                             "FAULT_NTH=" + std::to_string(n),
                                             std::string("FAULT_ERRNO=") + c.error};
    SCOPED_TRACE(std::string(c.action->name) + " with " + faults[0] + " " + faults[1] + " " +
                 faults[2]);
    TempDir fresh;
    ASSERT_EQ(sample::WriteSampleGame(), 0);
    std::remove(marker.c_str());
    const ProgramRun run = Run(faults);
    const bool fired = Exists(marker);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0);
    EXPECT_FALSE(HasSanitizerReport(run.errors)) << run.errors;
    const Files now = TakeFiles();
    for (size_t i = 0; i < now.bytes.size(); ++i) {
      EXPECT_TRUE(now.bytes[i] == before.bytes[i] || now.bytes[i] == after.bytes[i])
          << kGameFiles[i] << " is neither as it was nor as the action leaves it";
    }
    std::smatch report;
    if (run.exit_code == 0) {
      // Only the configuration's own check takes a refusal for a missing
      // file: the editor then says so and ends before any action.
      const bool no_configuration = run.output.find("Cant find KVNDAT.DAT!!!") != std::string::npos;
      EXPECT_TRUE(no_configuration ? now.bytes == before.bytes : now.bytes == after.bytes)
          << "a run that ends with 0 did the action whole, or found no configuration";
    } else if (std::regex_search(run.output, report, kReport)) {
      EXPECT_EQ(std::stoi(report[1].str()), run.exit_code);
    } else {
      ADD_FAILURE() << "exit code " << run.exit_code << " without the report; output ends "
                    << run.output.substr(run.output.size() > 200 ? run.output.size() - 200 : 0);
    }
    if (!fired) {
      EXPECT_EQ(run.exit_code, 0);
      break;
    }
    ++points;
    if (HasFailure()) break;
  }
  EXPECT_GT(points, 0) << "the editor makes " << c.op << " calls that the fault library sees";
}

INSTANTIATE_TEST_SUITE_P(Faults, SyseditFaultSweep, ::testing::ValuesIn(Cases()), Name);

// On the terminal: a failed read in a listing and a failed write when the
// country editor is left end the editor with the report, on its own row,
// and the terminal is as it was before the editor started.
TEST(SyseditFaultTerminalTest, AFailedCallEndsWithTheReportAndGivesTheTerminalBack) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    std::string keys;
    const char* code;
  } cases[] = {
      // The configuration is read first, then the player file in one block.
      {"read in the player list",
       {"FAULT_OP=read", "FAULT_NTH=2", "FAULT_ERRNO=EIO"},
       "a\r",
       "161"},
      {"write of the country", {"FAULT_OP=write", "FAULT_ERRNO=ENOSPC"}, "b\r1\r0\r", "101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(sample::WriteSampleGame(), 0);
    const std::string players = ReadBytes("KVNPLAY.DAT");
    PtyScreen screen;
    std::vector<std::string> env = c.faults;
    env.push_back("LD_PRELOAD=" + FaultShimLibrary());
    ASSERT_TRUE(screen.Start({BuiltProgram("sysedit")}, env));
    ASSERT_TRUE(screen.WaitText("[X] exit"));
    screen.Send(c.keys);
    const int status = screen.WaitExit();
    EXPECT_EQ(PtyScreen::ExitCode(status), std::stoi(c.code)) << screen.Text();
    const std::vector<std::string> rows = screen.Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().substr(0, 21), std::string("Runtime error ") + c.code + " at ");
    struct termios mode;
    ASSERT_TRUE(screen.SlaveMode(mode));
    EXPECT_TRUE(mode.c_lflag & ICANON);
    EXPECT_TRUE(mode.c_lflag & ECHO);
    EXPECT_TRUE(mode.c_oflag & ONLCR);
    EXPECT_EQ(ReadBytes("KVNPLAY.DAT"), players);
  }
}

}  // namespace
}  // namespace kvn
