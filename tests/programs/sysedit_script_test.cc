// The built editor driven by a script on its standard input, as an
// operator's script or a scheduler drives it: one answer a line, a listing
// that runs through without taking the script's lines, names typed in
// UTF-8 as the screen shows them, and the end of the script as the break key.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "common/records/player_record.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::ProgramRun;
using test::ReadBytes;
using test::RunProgramWithInput;
using test::TempDir;
using test::WriteBytes;

// The bytes of `players` with `bytes` at `offset` of country `number`.
std::string Changed(std::string players, int number, size_t offset, const std::string& bytes) {
  players.replace((number - 1) * sizeof(PlayerRecord) + offset, bytes.size(), bytes);
  return players;
}

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sample::WriteSampleGame(), 0);
    players_ = ReadBytes("KVNPLAY.DAT");
  }
  TempDir dir_;
  std::string players_;
};

TEST_F(ScriptTest, AListingInTheMiddleLetsTheEditAfterItThrough) {
  // Country 2's Money becomes 500 (01F4h).
  const std::string edited = Changed(players_, 2, offsetof(PlayerRecord, Money), "\xf4\x01");
  struct Case {
    const char* name;
    std::string script;
    const char* last_record;  // the listing's last line starts so
  } cases[] = {
      {"lines ending in LF", "a\n\nb\n2\n9\n500\n0\nx\n", "\n#11 "},
      {"lines ending in CR LF", "a\r\n\r\nb\r\n2\r\n9\r\n500\r\n0\r\nx\r\n", "\n#11 "},
      {"lines ending in CR", "a\r\rb\r2\r9\r500\r0\rx\r", "\n#11 "},
      // The end of the input ends the last line: x is the menu's answer.
      {"the last line without its line end", "a\n\nb\n2\n9\n500\n0\nx", "\n#11 "},
      // The key at END OF LIST is the line's first character; the rest of
      // the line is no answer to the menu.
      {"a whole line at the end of the list", "e\nnext, please\nb\n2\n9\n500\n0\nx\n", "\n#7 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("KVNPLAY.DAT", players_);
    const ProgramRun run = RunProgramWithInput(BuiltProgram("sysedit"), c.script);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    const size_t end_of_list = run.output.find("\nEND OF LIST\n");
    ASSERT_NE(end_of_list, std::string::npos) << run.output;
    EXPECT_LT(run.output.find(c.last_record), end_of_list) << "every record was listed";
    EXPECT_NE(run.output.find("Edit which? 9\n\nNew money? 500\n", end_of_list), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find(">ext"), std::string::npos) << "no answer taken twice";
    EXPECT_EQ(ReadBytes("KVNPLAY.DAT"), edited);
  }
}

TEST_F(ScriptTest, AScriptThatEndsAtTheEndOfAListEndsWith255AfterTheWholeList) {
  const ProgramRun run = RunProgramWithInput(BuiltProgram("sysedit"), "a\n");
  EXPECT_EQ(run.exit_code, 255);
  ASSERT_GE(run.output.size(), 16u);
  EXPECT_EQ(run.output.substr(run.output.size() - 16), "\nEND OF LIST\n^C\n");
  EXPECT_NE(run.output.find("\n#11 "), std::string::npos) << run.output;
  EXPECT_EQ(ReadBytes("KVNPLAY.DAT"), players_);
}

TEST_F(ScriptTest, AUtf8NameIsStoredAsItsCodePage437Bytes) {
  // The name as the screen shows it, typed back: é is 82h, ü 81h.
  const ProgramRun run =
      RunProgramWithInput(BuiltProgram("sysedit"), "b\n1\n1\nJos\xc3\xa9 M\xc3\xbcller\n0\nx\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string name = "\x0bJos\x82 M\x81ller";  // its length, then its characters
  EXPECT_EQ(ReadBytes("KVNPLAY.DAT"), Changed(players_, 1, offsetof(PlayerRecord, RealName), name));
  EXPECT_NE(run.output.find(" 1> Real Name    :  Jos\xc3\xa9 M\xc3\xbcller\n"), std::string::npos)
      << "shown again as typed";
}

TEST_F(ScriptTest, DelInAScriptErasesAsBackspaceDoes) {
  // Joe, two DELs, then im: Jim, as at a terminal whose Backspace sends DEL.
  const ProgramRun run =
      RunProgramWithInput(BuiltProgram("sysedit"), "b\n1\n1\nJoe\x7f\x7fim\n0\nx\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadBytes("KVNPLAY.DAT"),
            Changed(players_, 1, offsetof(PlayerRecord, RealName), std::string("\x03Jim", 4)));
}

}  // namespace
}  // namespace kvn
