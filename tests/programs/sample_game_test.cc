// The sample game that `make demo` opens: the tool writes it into a new
// folder, whole, and it holds every case the demo is meant to show.
#include "tools/sample_game.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::FileSize;
using test::FolderContents;
using test::ProgramRun;
using test::ReadBytes;
using test::RunCommand;
using test::TempDir;

// Checks the sample game from two sides: the built tool is run and its files and answers are
// examined, and the functions that supply the records are called directly and searched for
// particular cases. The record counts expected of the tool are fixed numbers, so adding or
// dropping a sample record means changing them here too. Tests that run the tool do so in a
// temporary folder, which the relative folder names depend on.
TEST(SampleGameTest, TheToolWritesAWholeGameIntoANewFolder) {
  TempDir dir;
  // Neither demo nor demo/game exists at first, so the tool has to make both levels. The shell
  // discards its normal output.
  const std::string command = BuiltProgram("make-sample-game") + " demo/game > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(FileSize("demo/game/KVNPLAY.DAT"), 11 * kPlayerRecordSize);
  EXPECT_EQ(FileSize("demo/game/KVNSPY.DAT"), 6 * kSpyRecordSize);
  EXPECT_EQ(FileSize("demo/game/KVNMAIL.DAT"), 7 * kMessageRecordSize);
  const std::string config = ReadBytes("demo/game/KVNDAT.DAT");
  // The line breaks at both ends make the match cover whole lines: a line such as 125 before the
  // log name would not pass.
  EXPECT_NE(config.find("\r\n25\r\nKVNLOG.TXT\r\n"), std::string::npos) << "the fourth line";
  const std::string log = ReadBytes("demo/game/KVNLOG.TXT");
  // Equal counts of both characters, with the ending checked below, guard against a log written
  // with bare line feeds.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 40);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\r'), 40);
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  EXPECT_GT(FileSize("demo/game/KVNDAY.DAT"), 0) << "a day file, for the night to erase";
  // Run again over the same folder: the files are replaced, not added to.
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Appending would have left 22 player records instead of 11.
  EXPECT_EQ(FileSize("demo/game/KVNPLAY.DAT"), 11 * kPlayerRecordSize);
}

// The tool answers its command line as the programs do, and an argument
// that is no folder makes no folder: `make-sample-game --help` once made
// one named "--help".
TEST(SampleGameTest, OptionsAreAnsweredOrRefusedAndMakeNoFolder) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    int exit_code;
    const char* output;  // the start of standard output
    const char* errors;  // found in standard error
  };
  // An option is accepted only when it stands alone. With "--help x" the refusal names --help
  // itself, whereas sysedit, dailymaint and initfiles name the extra word. A wrong number of
  // folders gets a message of its own.
  const Row rows[] = {
      {"help", {"--help"}, 0, "Usage: make-sample-game FOLDER\n", ""},
      {"version", {"--version"}, 0, "make-sample-game " KVN_VERSION "\n", ""},
      {"short option", {"-h"}, 64, "", "unknown argument '-h'; try 'make-sample-game --help'"},
      {"help and more", {"--help", "x"}, 64, "", "unknown argument '--help'"},
      {"option after a folder", {"game", "--version"}, 64, "", "unknown argument '--version'"},
      {"control bytes", {"-\x1b[2J"}, 64, "", "unknown argument '-\\x1B[2J'"},
      {"empty", {""}, 64, "", "unknown argument ''"},
      {"no folder", {}, 64, "", "one FOLDER is needed"},
      {"two folders", {"a", "b"}, 64, "", "one FOLDER is needed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts in an empty folder, so anything found afterwards was made by that row's
    // command.
    TempDir dir;
    std::vector<std::string> command = {BuiltProgram("make-sample-game")};
    // The arguments stay separate strings, which lets the empty one and the one with control bytes
    // be given as they are.
    command.insert(command.end(), row.arguments.begin(), row.arguments.end());
    const ProgramRun run = RunCommand(command);
    EXPECT_EQ(run.exit_code, row.exit_code);
    EXPECT_EQ(run.output.substr(0, std::string(row.output).size()), row.output);
    // The check above compares only the beginning, so a refusal is also required to print nothing
    // at all on standard output.
    if (row.exit_code != 0) {
      EXPECT_EQ(run.output, "");
    }
    EXPECT_NE(run.errors.find(row.errors), std::string::npos) << run.errors;
    EXPECT_TRUE(FolderContents().empty()) << "nothing made";
  }
}

TEST(SampleGameTest, TheGameHoldsTheCasesTheDemoShows) {
  // The records come straight from the sample functions here, so this test needs no folder and no
  // run of the tool.
  const std::vector<PlayerRecord> players = sample::SamplePlayers();
  const auto has_player = [&](auto pred) {
    return std::any_of(players.begin(), players.end(), pred);
  };
  EXPECT_TRUE(has_player([](const PlayerRecord& p) { return View(p.CountryName).size() == 50; }));
  EXPECT_TRUE(has_player([](const PlayerRecord& p) {
    // The cast matters where char is signed: a byte such as 0x81 would be negative there and never
    // reach 0x80.
    return std::any_of(View(p.RealName).begin(), View(p.RealName).end(),
                       [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
  })) << "a name in code page 437";
  EXPECT_TRUE(has_player([](const PlayerRecord& p) {
    // The stored byte is compared with 2 itself, because a test for merely being on would also
    // accept 1.
    return std::any_of(std::begin(p.Components), std::end(p.Components),
                       [](const ComponentSlot& s) { return s.Developed == 2; });
  })) << "a flag byte holding 2";
  EXPECT_TRUE(players.size() >= 10) << "a record 10";

  const std::vector<SpyRecord> spies = sample::SampleSpies();
  // One dead group is enough, and its position in the file does not matter.
  EXPECT_TRUE(std::any_of(spies.begin(), spies.end(),
                          [](const SpyRecord& s) { return Load16(s.NumberAlive) == kDeadGroup; }));
  const std::vector<MessageRecord> messages = sample::SampleMessages();
  const auto has_message = [&](auto pred) {
    return std::any_of(messages.begin(), messages.end(), pred);
  };
  EXPECT_TRUE(
      has_message([](const MessageRecord& m) { return Load16(m.ToCountry) == kDeletedAddressee; }));
  EXPECT_TRUE(has_message(
      [](const MessageRecord& m) { return Load16(m.FromCountry) == kAutomaticSender; }));
  // The length must be exactly 74, so shortening the longest sample text can fail this check.
  EXPECT_TRUE(has_message([](const MessageRecord& m) { return View(m.Text).size() == 74; }));
}

}  // namespace
}  // namespace kvn
