// The built programs in a world that refuses them: read-only data files, a
// read-only folder (which stops root only without its permission override,
// so the programs run without it there), a data file that is a folder, a
// log name with a folder part, and a disk that fills up (a file size
// limit, with SIGXFSZ at its default action: the programs ignore it
// themselves). Each program ends, says what failed as the system's rules say,
// and leaves every file as it was or as a good run leaves it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/daily_outcome.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::Exists;
using test::FileSize;
using test::FrozenClock;
using test::HasSanitizerReport;
using test::MakeReadOnly;
using test::ProgramRun;
using test::ReadBytes;
using test::RunOptions;
using test::RunProgram;
using test::TempDir;
using test::WriteBytes;

const char* const kRecordFiles[] = {"KVNPLAY.DAT", "KVNSPY.DAT", "KVNMAIL.DAT"};

// The sample game with a day file.
void WriteGame() {
  ASSERT_EQ(sample::WriteSampleGame(), 0);
  WriteBytes("KVNDAY.DAT", "the day's plays");
}

std::string Report(int code) {
  char text[32];
  std::snprintf(text, sizeof text, "Runtime error %03d at ", code);
  return text;
}

// The exit code, and for the editor the run-time error report at the end
// of its output; for the batch programs one line per failure on standard
// error, the first one naming the code.
void ExpectEnd(const std::string& program, const ProgramRun& run, int code) {
  EXPECT_FALSE(run.timed_out);
  EXPECT_FALSE(HasSanitizerReport(run.errors)) << run.errors;
  EXPECT_EQ(run.signal, 0) << "ended by a signal";
  EXPECT_EQ(run.exit_code, code) << run.output << run.errors;
  if (code == 0) return;
  if (program == "sysedit") {
    const std::regex report(Report(code) + "[0-9A-F]{4}:[0-9A-F]{4}\\.\r?\n$");
    EXPECT_TRUE(std::regex_search(run.output, report)) << run.output;
  } else {
    EXPECT_NE(run.errors.find(program + ": cannot "), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("(code " + std::to_string(code) + ")\n"), std::string::npos);
  }
}

std::vector<std::string> Snapshot() {
  std::vector<std::string> files;
  for (const char* name : kRecordFiles) files.push_back(Exists(name) ? ReadBytes(name) : "");
  return files;
}

class ReadOnlyWorldTest : public ::testing::Test {
 protected:
  // Whether a program can be run without root's permission override here.
  static bool CanDropOverride() {
    RunOptions options;
    options.without_permission_override = true;
    return RunProgram("/bin/true", options).exit_code == 0;
  }
  TempDir dir_;
};

TEST_F(ReadOnlyWorldTest, ReadOnlyDataFilesAreRefusedWith5AndStayAsTheyWere) {
  struct Case {
    const char* program;
    std::string keys;
  } cases[] = {
      {"sysedit", "a\n"},
      {"sysedit", "b\n1\n0\nx\n"},
      {"sysedit", "d\n1\n"},
      {"sysedit", "d\n-1\n1\n2\n3\n"},
      {"sysedit", "f\n-1\n1\n2\nhi\n"},
      {"dailymaint", ""},
      {"initfiles", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with keys " + c.keys);
    TempDir fresh;
    WriteGame();
    for (const char* name : kRecordFiles) MakeReadOnly(name);
    const std::vector<std::string> before = Snapshot();
    RunOptions options;
    options.input = &c.keys;
    options.env = FrozenClock();
    const ProgramRun run = RunProgram(BuiltProgram(c.program), options);
    ExpectEnd(c.program, run, 5);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(Exists("KVNDAY.DAT"));
  }
}

TEST_F(ReadOnlyWorldTest, AReadOnlyFolderRefusesOnlyWhatNeedsTheFolder) {
  if (!CanDropOverride()) GTEST_SKIP() << "this machine cannot drop root's permission override";
  std::string problem;
  const test::DailyOutcomes daily =
      test::LearnDailyOutcomes(BuiltProgram("dailymaint"), WriteGame, FrozenClock(), problem);
  ASSERT_EQ(problem, "");

  struct Case {
    const char* name;
    const char* program;
    std::string keys;
    int code;
    std::function<void()> prepare;  // before the folder is made read-only
    std::function<void()> check;    // after the run
  } cases[] = {
      {"the daily run ages in place but cannot rebuild or erase", "dailymaint", "", 5, [] {},
       [&] {
         const test::DailyVerdict verdict = test::JudgeDailyFiles(daily, false);
         EXPECT_EQ(verdict.problem, "");
         EXPECT_EQ(verdict.aged, daily.before.players.size() / 761);
         EXPECT_FALSE(verdict.mail_kept);
         EXPECT_FALSE(verdict.spies_new);
         EXPECT_FALSE(verdict.day_erased);
         EXPECT_FALSE(verdict.scrap_left);
       }},
      {"the editor changes and adds records in its files", "sysedit",
       "d\n1\n7\n8\n9\nd\n-1\n1\n2\n3\n \nx\n", 0, [] {},
       [] { EXPECT_EQ(FileSize("KVNSPY.DAT"), 7 * 6); }},
      {"the viewer cannot make a missing log", "sysedit", "h\n", 5,
       [] { std::remove(sample::kSampleLogName); },
       [] { EXPECT_FALSE(Exists(sample::kSampleLogName)); }},
      {"the reset empties an existing log", "sysedit", "g\nx\n", 0, [] {},
       [] { EXPECT_EQ(FileSize(sample::kSampleLogName), 0); }},
      {"the initializer empties the files there and cannot make a missing one", "initfiles", "", 5,
       [] { std::remove("KVNSPY.DAT"); },
       [] {
         EXPECT_EQ(FileSize("KVNPLAY.DAT"), 0);
         EXPECT_EQ(FileSize("KVNMAIL.DAT"), 0);
         EXPECT_FALSE(Exists("KVNSPY.DAT"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    WriteGame();
    c.prepare();
    ASSERT_EQ(chmod(".", 0555), 0);
    RunOptions options;
    options.input = &c.keys;
    options.env = FrozenClock();
    options.without_permission_override = true;
    const ProgramRun run = RunProgram(BuiltProgram(c.program), options);
    ExpectEnd(c.program, run, c.code);
    c.check();
    chmod(".", 0755);
  }
}

TEST_F(ReadOnlyWorldTest, ADataFileThatIsAFolderIsRefusedWith5) {
  struct Case {
    const char* program;
    std::string keys;
  } cases[] = {
      {"sysedit", "c\n"}, {"sysedit", "d\n-1\n1\n2\n3\n"}, {"dailymaint", ""}, {"initfiles", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with keys " + c.keys);
    TempDir fresh;
    WriteGame();
    std::remove("KVNSPY.DAT");
    ASSERT_EQ(mkdir("KVNSPY.DAT", 0755), 0);
    WriteBytes("KVNSPY.DAT/inside", "kept");
    RunOptions options;
    options.input = &c.keys;
    options.env = FrozenClock();
    const ProgramRun run = RunProgram(BuiltProgram(c.program), options);
    ExpectEnd(c.program, run, 5);
    EXPECT_EQ(ReadBytes("KVNSPY.DAT/inside"), "kept");
    if (std::string(c.program) != "sysedit") {
      EXPECT_NE(run.errors.find("KVNSPY.DAT: access denied (code 5)"), std::string::npos);
    }
  }
}

TEST_F(ReadOnlyWorldTest, ALogNameWithAFolderPartIsUsedThere) {
  ASSERT_EQ(sample::WriteConfiguration("LOGS/GAME.LOG"), 0);
  ASSERT_EQ(mkdir("LOGS", 0755), 0);
  WriteBytes("LOGS/GAME.LOG", "first\r\nsecond\r\n");
  const ProgramRun view = test::RunProgramWithInput(BuiltProgram("sysedit"), "h\nx\n");
  ExpectEnd("sysedit", view, 0);
  EXPECT_NE(view.output.find(">h\nfirst\nsecond\n"), std::string::npos) << view.output;
  const ProgramRun reset = test::RunProgramWithInput(BuiltProgram("sysedit"), "g\nx\n");
  ExpectEnd("sysedit", reset, 0);
  EXPECT_EQ(FileSize("LOGS/GAME.LOG"), 0);
  EXPECT_FALSE(Exists("GAME.LOG"));
}

TEST_F(ReadOnlyWorldTest, AFullDiskEndsTheEditorsWritesWith101AndTakesThemBack) {
  struct Case {
    const char* name;
    const char* file;
    std::string keys;
    off_t limit;  // below 0: that many bytes past the file's end
  } cases[] = {
      {"an added spy group", "KVNSPY.DAT", "d\n-1\n1\n2\n3\n", -3},
      {"an added message", "KVNMAIL.DAT", "f\n-1\n4\n5\nA message that does not fit\n", -3},
      // On this kernel a write past the limit fails even inside the file:
      // a limit in the middle of a record cuts its write in place short.
      {"a changed spy group", "KVNSPY.DAT", "d\n2\n7\n8\n9\n", 6 + 3},
      {"a changed country", "KVNPLAY.DAT", "b\n2\n4\n55\n0\n", 761 + 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    WriteGame();
    const std::string before = ReadBytes(c.file);
    RunOptions options;
    options.input = &c.keys;
    options.file_size_limit = c.limit < 0 ? static_cast<off_t>(before.size()) - c.limit : c.limit;
    const ProgramRun run = RunProgram(BuiltProgram("sysedit"), options);
    ExpectEnd("sysedit", run, 101);
    EXPECT_EQ(ReadBytes(c.file), before) << "no part of a record is left behind";
    EXPECT_EQ(run.output.find("Saved as record #"), std::string::npos)
        << "nothing is called saved that was not";
  }
}

TEST_F(ReadOnlyWorldTest, AFullDiskLeavesTheDailyRunsFilesWhole) {
  std::string problem;
  const test::DailyOutcomes daily =
      test::LearnDailyOutcomes(BuiltProgram("dailymaint"), WriteGame, FrozenClock(), problem);
  ASSERT_EQ(problem, "");
  // Limits inside the countries, in the appended messages, and in each copy.
  const auto mail_size = static_cast<off_t>(daily.before.mail.size());
  for (const off_t limit : {off_t{761 * 3 + 200}, mail_size + 40, mail_size / 2, off_t{20}}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    TempDir fresh;
    WriteGame();
    RunOptions options;
    options.env = FrozenClock();
    options.file_size_limit = limit;
    const ProgramRun run = RunProgram(BuiltProgram("dailymaint"), options);
    ExpectEnd("dailymaint", run, 101);
    const test::DailyVerdict verdict = test::JudgeDailyFiles(daily, false);
    EXPECT_EQ(verdict.problem, "");
    EXPECT_FALSE(verdict.complete);
  }
}

// A night's log that reaches the file size limit (the service's own, or a
// `ulimit -f` in the cron line): the screen's lines that do not fit are
// lost, as any screen output that cannot be written, and the work is done.
TEST_F(ReadOnlyWorldTest, AScreenIntoAFileAtTheSizeLimitLosesOnlyItsLines) {
  constexpr off_t kLimit = 1 << 20;  // far above every data file of the game
  std::string problem;
  const test::DailyOutcomes daily =
      test::LearnDailyOutcomes(BuiltProgram("dailymaint"), WriteGame, FrozenClock(), problem);
  ASSERT_EQ(problem, "");
  const std::string earlier_nights(kLimit - 10, 'n');
  for (const char* program : {"dailymaint", "initfiles"}) {
    SCOPED_TRACE(program);
    TempDir fresh;
    WriteGame();
    WriteBytes("night.log", earlier_nights);
    RunOptions options;
    options.env = FrozenClock();
    options.file_size_limit = kLimit;
    options.arguments = {"-c", "exec \"$0\" >>night.log", BuiltProgram(program)};
    const ProgramRun run = RunProgram("/bin/sh", options);
    ExpectEnd(program, run, 0);
    EXPECT_EQ(FileSize("night.log"), kLimit) << "the lines that fitted";
    if (std::string(program) == "dailymaint") {
      EXPECT_TRUE(test::JudgeDailyFiles(daily, false).complete);
    } else {
      for (const char* name : kRecordFiles) EXPECT_EQ(FileSize(name), 0) << name;
    }
  }
}

}  // namespace
}  // namespace kvn
