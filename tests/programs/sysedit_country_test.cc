// The country editor (B) and its component editor on the built editor in a
// terminal: the screens, which bytes of the file an edit changes, the
// country numbers it refuses, and the edits lost to an entry that is no
// number.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/records/player_record.h"
#include "tests/support/editor_run.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::EditorRun;
using test::ReadBytes;
using test::TempDir;

using Rows = std::vector<std::string>;

// Drives the editor through a terminal, typing answers to its prompts, and checks both the rows it
// shows and the bytes left in KVNPLAY.DAT. The fixture writes a configuration and a sample player
// file, then keeps that file's bytes as the baseline. Each test compares the file with the
// baseline again: unchanged, or changed only at offsets computed from the record structures. Edits
// reach the file only when the record screen is left, so the moment at which the file is read
// decides what a comparison proves.
constexpr size_t kSlot3 = offsetof(PlayerRecord, Components) + 2 * sizeof(ComponentSlot);
// The screen numbers slots from 1 and the array from 0, so slot 3 lies 2 slots in and slot 17 lies
// 16 in. Both offsets count from the start of a record, not of the file.
constexpr size_t kSlot17 = offsetof(PlayerRecord, Components) + 16 * sizeof(ComponentSlot);
// The first of five flag bytes in a row, stored in the order in which the editor asks for them.
constexpr size_t kFlagsInSlot = offsetof(ComponentSlot, Researched);

// GoogleTest builds a new fixture for each test, so one test's edits never reach the next. A
// failed assertion in SetUp skips the test body, which therefore never compares against an
// unfilled original_.
class CountryEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sample::WriteConfiguration("GAME.LOG"), 0);
    ASSERT_EQ(sample::WritePlayerFile(sample::SamplePlayers()), 0);
    original_ = ReadBytes("KVNPLAY.DAT");
  }
  TempDir dir_;
  std::string original_;
};

TEST_F(CountryEditorTest, EditsChangeOnlyTheirFieldsAndAreWrittenOnLeaving) {
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  run.Line("b");
  ASSERT_TRUE(run.Await("Country number? "));
  run.Line("2");
  ASSERT_TRUE(run.Await("Edit which? "));
  EXPECT_EQ(run.Rows(), (Rows{
                            "               Record #2:  Gran Señoría",
                            "",
                            " 1> Real Name    :  José Ibáñez",
                            " 2> Alias        :  El Cóndor",
                            " 3> Country Name :  Gran Señoría",
                            " 4> Security     :  35",
                            " 5> Technology   :  48",
                            " 6> Satelites    :  2",
                            " 7> SatsUsedToday:  0",
                            " 8> DaysSinceBid :  1",
                            " 9> Money        :  980",
                            "10> EDIT PRODUCT LIST",
                            " 0> exit",
                            "",
                            "Edit which?",
                        }));
  const std::string typed =
      "Abcdefghij"
      "Klmnopqrst"
      "Uvwxyzabcd"
      "Efghijklmn"
      "Opqrstuvwx"
      "Yz34567890";
  // Ten characters more than the name field keeps: the first 50 stay and "Yz34567890" is dropped.
  ASSERT_EQ(typed.size(), 60u);
  run.Line("1");
  ASSERT_TRUE(run.Await("New Real Name? "));
  run.Line(typed);
  ASSERT_TRUE(run.Await("Edit which? "));
  run.Line("9");
  ASSERT_TRUE(run.Await("New money? "));
  run.Line("-5");
  ASSERT_TRUE(run.Await("Edit which? "));
  EXPECT_EQ(run.Row(2), " 1> Real Name    :  " + typed.substr(0, 50));
  EXPECT_EQ(run.Row(10), " 9> Money        :  -5");
  EXPECT_EQ(ReadBytes("KVNPLAY.DAT"), original_) << "nothing is written while editing";

  run.Line("10");
  ASSERT_TRUE(run.Await("Which? "));
  const Rows screen = run.Rows();
  // Title, blank row, 17 slots, exit, blank row and prompt make 22 rows, so slot n stands on row n
  // + 1: slot 12 on row 13.
  ASSERT_EQ(screen.size(), 22u) << run.Text();
  EXPECT_EQ(screen[0], "          Shuttle Components for player");
  EXPECT_EQ(screen[2], "1> Solid Rocket Boosters RESEARCHED  DEVELOPED   PRODUCED  INSTALLED");
  EXPECT_EQ(screen[4], "3>    External Fuel Tank RESEARCHED  DEVELOPED   PRODUCED  INSTALLED");
  EXPECT_EQ(screen[13], "12>     Radio Transmitter RESEARCHED");
  EXPECT_EQ(screen[18], "17>     Orbital Thrusters") << "a slot with no flag set: its name only";
  EXPECT_EQ(screen[19], "0> exit");
  EXPECT_EQ(screen[21], "Which?");

  // Only the answer 1 sets a flag: 1, 0, 2, 1, 7 leave RESEARCHED and INSTALLED.
  run.Line("3");
  for (const char* answer : {"1", "0", "2", "1", "7"}) {
    ASSERT_TRUE(run.Await("flag [0 = off, 1 = on]? "));
    run.Line(answer);
  }
  ASSERT_TRUE(run.Await("Which? "));
  EXPECT_EQ(run.Row(4), "3>    External Fuel Tank RESEARCHED  INSTALLED");
  // Slot 17 is edited like the others.
  run.Line("17");
  // The second and fifth answers are 1, which sets DEVELOPED and SABOTAGED.
  for (const char* answer : {"0", "1", "0", "0", "1"}) {
    ASSERT_TRUE(run.Await("flag [0 = off, 1 = on]? "));
    run.Line(answer);
  }
  ASSERT_TRUE(run.Await("Which? "));
  EXPECT_EQ(run.Row(18), "17>     Orbital Thrusters  DEVELOPED  SABOTAGED");
  run.Line("18");  // no slot: back to the record screen
  ASSERT_TRUE(run.Await("Edit which? "));
  EXPECT_EQ(ReadBytes("KVNPLAY.DAT"), original_) << "still nothing written";
  run.Line("0");
  EXPECT_EQ(run.Exit(), 0);

  // Byte for byte: the original, with only the edited fields of record 2.
  std::string expected = original_;
  // Records follow each other from byte 0 without a header, so record 2 starts one record size in.
  const size_t base = kPlayerRecordSize;  // record 2
  // The name is stored as a length byte followed by its characters, hence the + 1 in the next
  // step.
  expected[base + offsetof(PlayerRecord, RealName)] = 50;
  expected.replace(base + offsetof(PlayerRecord, RealName) + 1, 50, typed.substr(0, 50));
  // -5 is FFFB in 16-bit two's complement, stored low byte first.
  expected[base + offsetof(PlayerRecord, Money)] = '\xFB';
  expected[base + offsetof(PlayerRecord, Money) + 1] = '\xFF';
  // The explicit count of 5 is needed because the literal holds zero bytes: without it the string
  // would end at the first one, and replace would shorten the expected file.
  expected.replace(base + kSlot3 + kFlagsInSlot, 5, std::string("\1\0\0\1\0", 5));
  expected.replace(base + kSlot17 + kFlagsInSlot, 5, std::string("\0\1\0\0\1", 5));
  EXPECT_EQ(ReadBytes("KVNPLAY.DAT"), expected);
}

TEST_F(CountryEditorTest, ANumberOutsideTheFileIsNoCountryAndNothingIsWritten) {
  EditorRun run;
  // The values just below and just above the valid range 1 to 11, plus a negative one. One editor
  // run takes them all, so each refusal must lead back to the menu.
  for (const char* number : {"0", "-1", "12"}) {
    ASSERT_TRUE(run.AwaitMenu()) << number;
    run.Line("b");
    ASSERT_TRUE(run.Await("Country number? ")) << number;
    run.Line(number);
    ASSERT_TRUE(run.Await("No such country!\r\n")) << number;
  }
  // 11 is the last country; 65537 keeps its low 16 bits and is country 1.
  for (const auto& [number, heading] :
       {std::pair{"11", "Record #11:  Qasr al-Nur"}, std::pair{"65537", "Record #1:  Norvaland"}}) {
    ASSERT_TRUE(run.AwaitMenu()) << number;
    run.Line("b");
    ASSERT_TRUE(run.Await("Country number? ")) << number;
    run.Line(number);
    ASSERT_TRUE(run.Await("Edit which? ")) << number;
    EXPECT_EQ(run.Row(0), std::string("               ") + heading);
    run.Line("-1");  // leaving at once writes the record back unchanged
  }
  EXPECT_EQ(run.Exit(), 0);
  // Two records were written back by now, so equality also proves that loading and storing a
  // record keeps its every byte.
  EXPECT_EQ(ReadBytes("KVNPLAY.DAT"), original_);
}

// Each case stops at a different depth: the menu's country prompt, a record field, a component
// flag. "12abc" shows that leading digits do not make an entry a number.
TEST_F(CountryEditorTest, AnEntryThatIsNoNumberEndsWith106AndLosesTheEdits) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> steps;  // await, then type
  } cases[] = {
      {"at the country number", {{"Country number? ", "x"}}},
      {"at a field after an edit",
       {{"Country number? ", "3"},
        {"Edit which? ", "2"},
        {"New Alias? ", "Changed"},
        {"Edit which? ", "4"},
        {"New Security? ", "12abc"}}},
      {"at a flag after a flag",
       {{"Country number? ", "1"},
        {"Edit which? ", "10"},
        {"Which? ", "16"},
        {"? ", "1"},
        {"? ", "one"}}},
  };
  // The error ends the program, so each case starts its own editor. The player file is not
  // rewritten in between; the check closing each case shows that the next one starts from the same
  // bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRun run;
    ASSERT_TRUE(run.AwaitMenu());
    run.Line("b");
    for (const auto& [prompt, entry] : c.steps) {
      ASSERT_TRUE(run.Await(prompt)) << run.Text();
      run.Line(entry);
    }
    EXPECT_EQ(run.ExitCode(), 106);
    const std::string report = run.Rows().back();
    // Only the 21 characters up to the address are compared; the address itself is left open.
    EXPECT_EQ(report.substr(0, 21), "Runtime error 106 at ") << run.Text();
    EXPECT_EQ(ReadBytes("KVNPLAY.DAT"), original_);
  }
}

}  // namespace
}  // namespace kvn
