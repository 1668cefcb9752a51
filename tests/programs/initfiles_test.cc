// The base file initializer: its work on the screen model, in a child
// process of the test, and the built program with no terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/console/console.h"
#include "initfiles/init_files.h"
#include "tests/support/model_device.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::Exists;
using test::FileSize;
using test::MakeReadOnly;
using test::ModelDevice;
using test::PatternBytes;
using test::ProgramRun;
using test::PtyScreen;
using test::ReadBytes;
using test::ReadStream;
using test::RunOnModel;
using test::RunProgram;
using test::ScreenRows;
using test::TempDir;
using test::WriteBytes;

// Runs the base file initializer in three settings and compares its exit code, what it shows and
// the files it leaves. The first two tests go through RunInit, which gathers one run on the screen
// model into an InitRun. The last two start the built program, first with its output captured and
// then on a pseudo-terminal. File names are given without a path, so a temporary folder has to be
// in place before a test writes or runs anything.
struct InitRun {
  int exit_code = -1;
  std::vector<std::string> rows;
  std::string errors;
};

// Runs the initializer as the program does, on a screen that showed
// earlier text.
InitRun RunInit() {
  ModelDevice device;
  // Without this text the rows could not show whether the initializer clears the screen: kOnlyLine
  // has no room for it, so any remainder fails the comparison.
  for (const char c : std::string("earlier text")) device.screen.Put(static_cast<uint8_t>(c));
  // The failure lines go to an unnamed temporary file, which can be read back after the run and
  // adds no entry to the game folder.
  std::FILE* errors = std::tmpfile();
  InitRun run;
  // The callback ends in EndProgram, which turns the initializer's result into the exit code, so
  // rows and errors are collected here, after RunOnModel has returned.
  run.exit_code = RunOnModel(device, IoCheck::kUnchecked,
                             [&] { EndProgram(InitializeBaseFiles(errors).code.value()); });
  run.rows = ScreenRows(device.screen);
  run.errors = ReadStream(errors);
  return run;
}

const std::vector<std::string> kOnlyLine = {"Initializing base files."};

class InitFilesTest : public ::testing::Test {
 protected:
  // PendingIoResult outlives a single test, so it is cleared to keep one test's result out of the
  // next.
  void SetUp() override { PendingIoResult = 0; }
  TempDir dir_;
};

TEST_F(InitFilesTest, CreatesTheThreeFilesEmptyAndTouchesNoOther) {
  WriteBytes("KVNDAT.DAT", "Game\r\nx\r\ny\r\nGAME.LOG\r\n");
  WriteBytes("GAME.LOG", "log");
  WriteBytes("KVNDAY.DAT", "day");
  // These 1522 bytes make the later size of 0 a proof of emptying, while KVNSPY.DAT and
  // KVNMAIL.DAT do not exist yet and prove creation.
  WriteBytes("KVNPLAY.DAT", PatternBytes(2 * 761));  // a game in progress is emptied too
  const InitRun run = RunInit();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.rows, kOnlyLine);
  for (const char* name : {"KVNPLAY.DAT", "KVNSPY.DAT", "KVNMAIL.DAT"}) {
    EXPECT_EQ(FileSize(name), 0) << name;
  }
  EXPECT_EQ(ReadBytes("KVNDAT.DAT"), "Game\r\nx\r\ny\r\nGAME.LOG\r\n");
  EXPECT_EQ(ReadBytes("GAME.LOG"), "log");
  EXPECT_EQ(ReadBytes("KVNDAY.DAT"), "day");

  // The second run finds all three files present and empty, and must succeed just the same.
  const InitRun again = RunInit();
  EXPECT_EQ(again.exit_code, 0);
  for (const char* name : {"KVNPLAY.DAT", "KVNSPY.DAT", "KVNMAIL.DAT"}) {
    EXPECT_EQ(FileSize(name), 0) << name;
  }
}

TEST_F(InitFilesTest, AFileThatCannotBeCreatedStaysAndTheOthersAreCreated) {
  // The second case shows that a failure does not end the work: KVNMAIL.DAT is still tried after
  // KVNSPY.DAT, giving two lines in that order and one exit code.
  struct Case {
    const char* name;
    std::vector<const char*> read_only;
    ResultCode code;
    std::string errors;
  } cases[] = {
      {"spy file read-only",
       {"KVNSPY.DAT"},
       5,
       "initfiles: cannot create KVNSPY.DAT: access denied (code 5)\n"},
      {"spy and message files read-only",
       {"KVNSPY.DAT", "KVNMAIL.DAT"},
       5,
       "initfiles: cannot create KVNSPY.DAT: access denied (code 5)\n"
       "initfiles: cannot create KVNMAIL.DAT: access denied (code 5)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the read-only files of one case from changing the next.
    TempDir fresh;
    for (const char* name : c.read_only) {
      // The bytes have to be written before the file is made read-only, or this write would be
      // refused as well.
      WriteBytes(name, PatternBytes(60));
      MakeReadOnly(name);
    }
    const InitRun run = RunInit();
    EXPECT_EQ(run.exit_code, c.code);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.rows, kOnlyLine) << "all output comes before the file work";
    for (const char* name : {"KVNPLAY.DAT", "KVNSPY.DAT", "KVNMAIL.DAT"}) {
      bool protected_file = false;
      // One side is made a std::string so that the names are compared as text and not as pointers.
      for (const char* r : c.read_only) protected_file = protected_file || std::string(r) == name;
      if (protected_file) {
        EXPECT_EQ(ReadBytes(name), PatternBytes(60)) << name << " keeps its records";
      } else {
        EXPECT_EQ(FileSize(name), 0) << name;
      }
    }
  }
}

TEST_F(InitFilesTest, TheBuiltProgramRunsWithoutATerminal) {
  const ProgramRun good = RunProgram(BuiltProgram("initfiles"));
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.output, "Initializing base files.\n");
  EXPECT_EQ(good.errors, "");
  EXPECT_TRUE(Exists("KVNPLAY.DAT") && Exists("KVNSPY.DAT") && Exists("KVNMAIL.DAT"));

  // The first run left an empty KVNSPY.DAT, which gets 12 bytes here so that a file wrongly
  // emptied would be noticed.
  WriteBytes("KVNSPY.DAT", PatternBytes(12));
  MakeReadOnly("KVNSPY.DAT");
  const ProgramRun partial = RunProgram(BuiltProgram("initfiles"));
  EXPECT_EQ(partial.exit_code, 5);
  EXPECT_EQ(partial.output, "Initializing base files.\n");
  EXPECT_EQ(partial.errors, "initfiles: cannot create KVNSPY.DAT: access denied (code 5)\n");
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), PatternBytes(12));
}

// On a terminal the failure lines are written once the terminal is given
// back: each starts a row of its own, and so does the shell's prompt.
TEST_F(InitFilesTest, OnATerminalEachFailureLineAndThePromptStartRowsOfTheirOwn) {
  for (const char* name : {"KVNSPY.DAT", "KVNMAIL.DAT"}) {
    WriteBytes(name, PatternBytes(12));
    MakeReadOnly(name);
  }
  PtyScreen screen;
  ASSERT_TRUE(screen.Start({BuiltProgram("initfiles")}));
  EXPECT_EQ(PtyScreen::ExitCode(screen.WaitExit()), 5);
  // The rows are read only after the program has ended and the screen has settled, since the
  // failure lines come last.
  screen.Settle();
  EXPECT_EQ(screen.Rows(), (std::vector<std::string>{
                               "Initializing base files.",
                               "initfiles: cannot create KVNSPY.DAT: access denied (code 5)",
                               "initfiles: cannot create KVNMAIL.DAT: access denied (code 5)",
                           }));
  // Rows count from 0: the three lines fill rows 0 to 2, so a prompt would start at row 3, column
  // 0.
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorColumn(), 0);
}

}  // namespace
}  // namespace kvn
