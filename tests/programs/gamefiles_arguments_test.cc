// The command line of gamefiles: --help and --version, a usage for every
// subcommand, and every other argument refused with one line that names
// it and exit code 64, the game in the folder byte for byte as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/gamefiles_run.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::FolderState;
using test::ProgramRun;
using test::RunCommand;
using test::RunGamefiles;
using test::TempDir;
using test::WriteGameHere;

// Runs gamefiles as a separate program and compares its exit code, standard output and standard
// error with exact text. The first two tests write a game into a temporary folder, take
// FolderState before the runs and compare it again afterwards, so a help request or a refused
// command line must leave the game alone. TempDir has to come before WriteGameHere, because the
// game is written to the current directory. The last test needs no game: it sends the output to a
// device that is full and expects a failure instead of a silent success.
TEST(GamefilesArgumentsTest, EachSubcommandAnswersItsHelp) {
  TempDir dir;
  WriteGameHere();
  const auto before = FolderState(".");
  const ProgramRun help = RunGamefiles({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.errors, "");
  // With position 0, rfind can match at the very start or not at all, so a result of 0 means the
  // output begins with this text.
  EXPECT_EQ(help.output.rfind("Usage: gamefiles check [--json]\n", 0), 0u) << help.output;
  for (const char* subcommand : {"check", "backup", "restore", "export"}) {
    SCOPED_TRACE(subcommand);
    // The line break, two spaces and trailing space tie the match to an entry in the subcommand
    // list; the same word inside a sentence would not count.
    EXPECT_NE(help.output.find("\n  " + std::string(subcommand) + " "), std::string::npos);
    const ProgramRun run = RunGamefiles({subcommand, "--help"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output.rfind("Usage: gamefiles " + std::string(subcommand) + " ", 0), 0u)
        << run.output;
    EXPECT_NE(run.output.find("Exit status: 0 "), std::string::npos);
    EXPECT_NE(run.output.find("64 for a wrong argument"), std::string::npos);
    EXPECT_TRUE(run.output.ends_with("\nSee gamefiles(1).\n")) << run.output;
  }
  const ProgramRun version = RunGamefiles({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.output, "gamefiles " KVN_VERSION "\n");
  EXPECT_EQ(FolderState("."), before);
}

TEST(GamefilesArgumentsTest, EveryOtherArgumentIsRefusedByName) {
  // Each row holds the arguments and the text expected between "gamefiles: " and the line break.
  // Some refusals depend on position or form: "--help check" blames 'check', but "check --help x"
  // blames '--help'. "--keep=01" is refused although 1 is in range, and so is a second --keep,
  // whose value 4 would be fine alone. The last row sends a real escape byte and expects the four
  // printable characters \x1B, so an argument cannot drive the terminal.
  const struct {
    std::vector<std::string> arguments;
    const char* line;
  } cases[] = {
      {{}, "no subcommand; try 'gamefiles --help'"},
      {{"-h"}, "unknown argument '-h'; try 'gamefiles --help'"},
      {{"--HELP"}, "unknown argument '--HELP'; try 'gamefiles --help'"},
      {{"tidy"}, "unknown argument 'tidy'; try 'gamefiles --help'"},
      {{""}, "unknown argument ''; try 'gamefiles --help'"},
      {{"--help", "check"}, "unknown argument 'check'; try 'gamefiles --help'"},
      {{"--version", "--help"}, "unknown argument '--help'; try 'gamefiles --help'"},
      {{"check", "extra"}, "unknown argument 'extra'; try 'gamefiles check --help'"},
      {{"check", "--json", "--json"}, "unknown argument '--json'; try 'gamefiles check --help'"},
      {{"check", "--help", "x"}, "unknown argument '--help'; try 'gamefiles check --help'"},
      {{"backup"}, "backup needs DEST, the backups' folder; try 'gamefiles backup --help'"},
      {{"backup", "a", "b"}, "unknown argument 'b'; try 'gamefiles backup --help'"},
      {{"backup", "-x"}, "unknown argument '-x'; try 'gamefiles backup --help'"},
      {{"backup", "a", "--keep"},
       "backup needs a number after --keep; try 'gamefiles backup --help'"},
      {{"backup", "a", "--keep", "0"},
       "--keep takes a number of snapshots from 1 to 100000, not '0'; try 'gamefiles backup "
       "--help'"},
      {{"backup", "a", "--keep=01"},
       "--keep takes a number of snapshots from 1 to 100000, not '01'; try 'gamefiles backup "
       "--help'"},
      {{"backup", "a", "--keep", "3", "--keep", "4"},
       "--keep takes a number of snapshots from 1 to 100000, not '4'; try 'gamefiles backup "
       "--help'"},
      {{"backup", "a", "--keeps"}, "unknown argument '--keeps'; try 'gamefiles backup --help'"},
      {{"restore"}, "restore needs SNAPSHOT, a snapshot's folder; try 'gamefiles restore --help'"},
      {{"restore", "s", "--from-other-folder", "--from-other-folder"},
       "unknown argument '--from-other-folder'; try 'gamefiles restore --help'"},
      {{"export"}, "export needs players, spies or messages; try 'gamefiles export --help'"},
      {{"export", "countries"}, "unknown argument 'countries'; try 'gamefiles export --help'"},
      {{"export", "spies", "--format", "xml"},
       "--format takes csv or jsonl, not 'xml'; try 'gamefiles export --help'"},
      {{"export", "spies", "\x1b[2J"},
       "unknown argument '\\x1B[2J'; try 'gamefiles export --help'"},
  };
  TempDir dir;
  WriteGameHere();
  const auto before = FolderState(".");
  for (const auto& c : cases) {
    // The quotes keep an empty argument visible in a failure: {""} is traced as '' while the row
    // without arguments shows nothing.
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "'" + argument + "' ";
    SCOPED_TRACE(shown);
    const ProgramRun run = RunGamefiles(c.arguments);
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "gamefiles: " + std::string(c.line) + "\n");
    // Compared after every row, not once at the end, so a change to the game is reported under the
    // arguments that caused it.
    EXPECT_EQ(FolderState("."), before);
  }
}

TEST(GamefilesArgumentsTest, AnAnswerThatCannotBeWrittenIsNoSuccess) {
  TempDir dir;
  for (const char* argument : {"--help", "--version"}) {
    SCOPED_TRACE(argument);
    // The shell gets the program's path as $0 and the argument as $1, and exec makes the program's
    // exit code the shell's own. Writes to /dev/full fail for lack of space. Standard error is not
    // redirected, so the message can still be read.
    const ProgramRun run = RunCommand({"/bin/sh", "-c", "exec \"$0\" \"$1\" > /dev/full",
                                       test::BuiltProgram("gamefiles"), argument});
    EXPECT_EQ(run.exit_code, 74);
    EXPECT_EQ(run.errors, "gamefiles: cannot write to the standard output\n");
  }
}

}  // namespace
}  // namespace kvn
