// The built programs' command line: --help and --version answer and end,
// anything else is refused with one line and exit code 64, and in every case
// the game in the folder stays byte for byte as it was, with no file made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::FolderContents;
using test::PatternBytes;
using test::ProgramRun;
using test::PtyScreen;
using test::RunCommand;
using test::RunOptions;
using test::RunProgram;
using test::TempDir;
using test::WriteBytes;

const char* const kPrograms[] = {"sysedit", "dailymaint", "initfiles"};

// The sample game with a day file and a stale copy: every file that one of
// the programs could change, create or remove.
void WriteGame() {
  ASSERT_EQ(sample::WriteSampleGame(), 0);
  WriteBytes("KVNDAY.DAT", "the day's plays");
  WriteBytes("SCRAP", PatternBytes(100, 5));
}

struct ArgumentCase {
  const char* label;
  std::vector<std::string> arguments;
  enum { kUsage, kVersion, kRefused } answer;
  const char* refused;  // the argument the refusal names
};

const ArgumentCase kCases[] = {
    {"help", {"--help"}, ArgumentCase::kUsage, nullptr},
    {"version", {"--version"}, ArgumentCase::kVersion, nullptr},
    {"short option", {"-h"}, ArgumentCase::kRefused, "-h"},
    {"option in capitals", {"--HELP"}, ArgumentCase::kRefused, "--HELP"},
    {"a word", {"now"}, ArgumentCase::kRefused, "now"},
    {"help with more", {"--help", "extra"}, ArgumentCase::kRefused, "extra"},
    {"version then help", {"--version", "--help"}, ArgumentCase::kRefused, "--help"},
    {"end of options", {"--"}, ArgumentCase::kRefused, "--"},
    {"end of options, then help", {"--", "--help"}, ArgumentCase::kRefused, "--"},
    {"an empty argument", {""}, ArgumentCase::kRefused, ""},
    {"an option with a value", {"--help=all"}, ArgumentCase::kRefused, "--help=all"},
};

TEST(ProgramArgumentsTest, EachArgumentIsAnsweredOrRefusedAndTheGameStaysAsItWas) {
  for (const char* program : kPrograms) {
    for (const ArgumentCase& c : kCases) {
      SCOPED_TRACE(std::string(program) + ", " + c.label);
      TempDir dir;
      WriteGame();
      const auto before = FolderContents();
      RunOptions options;
      options.arguments = c.arguments;
      const ProgramRun run = RunProgram(BuiltProgram(program), options);
      EXPECT_EQ(FolderContents(), before) << "no file changed, made or removed";
      const std::string name = program;
      switch (c.answer) {
        case ArgumentCase::kUsage:
          EXPECT_EQ(run.exit_code, 0);
          EXPECT_EQ(run.errors, "");
          EXPECT_EQ(run.output.rfind("Usage: " + name + " [--help | --version]\n\n", 0), 0u)
              << run.output;
          EXPECT_NE(run.output.find("current directory"), std::string::npos);
          EXPECT_NE(run.output.find("Exit status: 0 "), std::string::npos);
          EXPECT_NE(run.output.find("64 for a wrong argument"), std::string::npos);
          EXPECT_TRUE(run.output.ends_with("\nSee " + name + "(1).\n")) << run.output;
          break;
        case ArgumentCase::kVersion:
          EXPECT_EQ(run.exit_code, 0);
          EXPECT_EQ(run.errors, "");
          EXPECT_EQ(run.output, name + " " KVN_VERSION "\n");
          break;
        case ArgumentCase::kRefused:
          EXPECT_EQ(run.exit_code, 64);
          EXPECT_EQ(run.output, "");
          EXPECT_EQ(run.errors,
                    name + ": unknown argument '" + c.refused + "'; try '" + name + " --help'\n");
          break;
      }
    }
  }
}

TEST(ProgramArgumentsTest, ARefusedArgumentCannotSteerTheTerminal) {
  TempDir dir;
  RunOptions options;
  options.arguments = {"\x1b[2J\x07\x7f"};
  const ProgramRun run = RunProgram(BuiltProgram("dailymaint"), options);
  EXPECT_EQ(run.exit_code, 64);
  EXPECT_EQ(run.errors,
            "dailymaint: unknown argument '\\x1B[2J\\x07\\x7F'; try 'dailymaint --help'\n");
}

TEST(ProgramArgumentsTest, AnAnswerThatCannotBeWrittenIsNoSuccess) {
  for (const char* program : kPrograms) {
    for (const char* argument : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(program) + " " + argument);
      TempDir dir;
      WriteGame();
      const auto before = FolderContents();
      const ProgramRun run = RunCommand(
          {"/bin/sh", "-c", "exec \"$0\" \"$1\" > /dev/full", BuiltProgram(program), argument});
      EXPECT_EQ(run.exit_code, 74);
      EXPECT_EQ(run.errors, std::string(program) + ": cannot write to the standard output\n");
      EXPECT_EQ(FolderContents(), before);
    }
  }
}

// On a terminal the answer is the plain text: the console never starts, so
// nothing is asked of the terminal and its mode is not touched.
TEST(ProgramArgumentsTest, OnATerminalTheAnswerIsPlainText) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    TempDir dir;
    WriteGame();
    const auto before = FolderContents();
    PtyScreen screen;
    ASSERT_TRUE(screen.Start({BuiltProgram(program), "--version"}));
    EXPECT_EQ(PtyScreen::ExitCode(screen.WaitExit()), 0);
    screen.Pump(20);
    EXPECT_EQ(screen.Raw(), std::string(program) + " " KVN_VERSION "\r\n");
    EXPECT_EQ(FolderContents(), before);
  }
}

}  // namespace
}  // namespace kvn
