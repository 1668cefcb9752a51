// The spy (D) and message (F) editors on the built editor in a terminal:
// both flows with their prompts, where an added record goes, what a change
// writes, and the record numbers they refuse.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/records/spy_message_records.h"
#include "tests/support/editor_run.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::EditorRun;
using test::FileSize;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

using Rows = std::vector<std::string>;

// Gives the record's memory image as a string, so that a test can compare a whole file with the
// records it should hold, byte for byte. This relies on the file using the same layout as the
// struct in memory.
std::string Bytes(const SpyRecord& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

class RecordEditorTest : public ::testing::Test {
 protected:
  // The editor needs its configuration to reach the menu at all, so it is written before each
  // test. A fatal failure here makes the test body be skipped.
  void SetUp() override { ASSERT_EQ(sample::WriteConfiguration("GAME.LOG"), 0); }
  // Runs one call of the editor from the menu on the screen: the choice,
  // then each entry after its prompt.
  void Run(EditorRun& run, const char* choice,
           const std::vector<std::pair<std::string, std::string>>& steps) {
    run.Line(choice);
    for (const auto& [prompt, entry] : steps) {
      // Each entry waits for its own prompt, which also proves the order of the questions. A
      // failed assertion leaves only this helper, not the test that called it; the caller's next
      // wait then fails too.
      ASSERT_TRUE(run.Await(prompt)) << "waiting for " << prompt << "\n" << run.Text();
      run.Line(entry);
    }
  }
  TempDir dir_;
};

TEST_F(RecordEditorTest, AddingASpyGroupToAnEmptyFileMakesRecordOne) {
  // The file exists with zero bytes, so there is no whole record in it and the new one gets number
  // 1.
  WriteBytes("KVNSPY.DAT", "");
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  Run(run, "d",
      {{"Which record (-1 = ADD ONE)? ", "-1"},
       {"From country #? ", "3"},
       {"Into country #? ", "4"},
       {"Number of spies? ", "5"}});
  ASSERT_TRUE(run.Await(" : Press a key"));
  // The comparison takes in the entire screen: nothing of the menu may be left above the first
  // question, and nothing may follow the request for a key.
  EXPECT_EQ(run.Rows(), (Rows{
                            "Which record (-1 = ADD ONE)? -1",
                            "Adding spy record.....",
                            "From country #? 3",
                            "Into country #? 4",
                            "Number of spies? 5",
                            "Saved as record #1 : Press a key",
                        }));
  // What the screen calls saved is in the file before the key.
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), Bytes(sample::MakeSpy(3, 4, 5)));
  run.Type("k");
  ASSERT_TRUE(run.AwaitMenu());
  // The dialogue fills rows 0 to 5, so the menu's first line belongs on row 6.
  EXPECT_EQ(run.Row(6), test::kMenuRows[0]) << "the menu right below, after a line end";
  EXPECT_EQ(run.Exit(), 0);
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), Bytes(sample::MakeSpy(3, 4, 5)));
}

// Two whole records and three stray bytes are in the file. The partial one isn't counted, so the
// new record is number 3 and starts where "xyz" stood, instead of behind it, which would shift it
// off the record grid.
TEST_F(RecordEditorTest, AnAddedRecordGoesOverATrailingPartialRecord) {
  const std::string whole = Bytes(sample::MakeSpy(1, 2, 3)) + Bytes(sample::MakeSpy(4, 5, 6));
  WriteBytes("KVNSPY.DAT", whole + "xyz");
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  // The choice works in upper case too. Country 0, country 99 and a count of -1 are stored as
  // typed: adding makes no range check on these values.
  Run(run, "D",
      {{"? ", "-1"},
       {"From country #? ", "0"},
       {"Into country #? ", "99"},
       {"Number of spies? ", "-1"}});
  ASSERT_TRUE(run.Await("Saved as record #3 : Press a key"));
  run.Type("\r");
  EXPECT_EQ(run.Exit(), 0);
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), whole + Bytes(sample::MakeSpy(0, 99, -1)));
}

TEST_F(RecordEditorTest, TheBreakKeyAtTheLastKeyKeepsTheSavedRecord) {
  ASSERT_EQ(sample::WriteSpyFile(sample::SampleSpies()), 0);
  const std::string before = ReadBytes("KVNSPY.DAT");
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  Run(run, "d",
      {{"? ", "-1"},
       {"From country #? ", "7"},
       {"Into country #? ", "8"},
       {"Number of spies? ", "9"}});
  // The sample file has six groups, so the added one is the seventh.
  ASSERT_TRUE(run.Await("Saved as record #7 : Press a key"));
  // The break comes in place of the awaited key. The exit code becomes 255, yet the record must
  // stay, since it was written before the message appeared.
  run.screen().SendInterrupt();
  EXPECT_EQ(run.ExitCode(), 255);
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), before + Bytes(sample::MakeSpy(7, 8, 9)));
}

TEST_F(RecordEditorTest, ChangingASpyGroupShowsItAndRewritesOnlyItsRecord) {
  ASSERT_EQ(sample::WriteSpyFile(sample::SampleSpies()), 0);
  // Taken before the edit, so that replacing one record in it later gives the whole expected file.
  std::string expected = ReadBytes("KVNSPY.DAT");
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  Run(run, "d",
      {{"Which record (-1 = ADD ONE)? ", "2"},
       {"From country #? ", "3"},
       {"In country #? ", "6"},
       {"Number of spies? ", "0"}});
  ASSERT_TRUE(run.AwaitMenu());
  const Rows rows = run.Rows();
  ASSERT_GE(rows.size(), 8u);
  // The old values (3, 1, 2) are shown first, then the questions for the new ones. Only eight rows
  // are compared because the menu follows them directly.
  EXPECT_EQ(Rows(rows.begin(), rows.begin() + 8), (Rows{
                                                      "Which record (-1 = ADD ONE)? 2",
                                                      "From country #3",
                                                      "In country #1",
                                                      "Number of spies in group:  2",
                                                      "",
                                                      "From country #? 3",
                                                      "In country #? 6",
                                                      "Number of spies? 0",
                                                  }));
  EXPECT_EQ(run.Row(8), test::kMenuRows[0]) << "no confirmation, no key awaited";
  EXPECT_EQ(run.Exit(), 0);
  // Record 2 starts one record size into the file. A count of 0 is stored like any other; the
  // group isn't removed.
  expected.replace(kSpyRecordSize, kSpyRecordSize, Bytes(sample::MakeSpy(3, 6, 0)));
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), expected);
}

TEST_F(RecordEditorTest, ARecordNumberOutsideTheFileIsRefused) {
  ASSERT_EQ(sample::WriteMailFile(sample::SampleMessages()), 0);
  ASSERT_EQ(sample::WriteSpyFile(sample::SampleSpies()), 0);
  const std::string mail = ReadBytes("KVNMAIL.DAT");
  const std::string spies = ReadBytes("KVNSPY.DAT");
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  // With six spy groups and seven messages, 7 and 8 are the first numbers past the end. Zero and
  // negative numbers other than -1, which means add, are refused as well.
  struct Case {
    const char* choice;
    const char* number;
  } cases[] = {{"d", "0"}, {"d", "-2"}, {"d", "7"}, {"f", "8"}, {"f", "-32768"}, {"f", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.choice) + " " + c.number);
    Run(run, c.choice, {{"Which record (-1 = ADD ONE)? ", c.number}});
    ASSERT_TRUE(run.Await("Bad record number\r\n"));
    ASSERT_TRUE(run.AwaitMenu()) << "the menu at once, no key awaited";
    // Row 1 holds for every pass in the same editor run, so each choice must start on a cleared
    // screen with its question on row 0.
    EXPECT_EQ(run.Row(1), "Bad record number");
    EXPECT_EQ(run.Row(2), test::kMenuRows[0]);
  }
  EXPECT_EQ(run.Exit(), 0);
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), mail);
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), spies);
}

TEST_F(RecordEditorTest, ChangingAMessageKeepsTheBytesBehindItsNewText) {
  ASSERT_EQ(sample::WriteMailFile(sample::SampleMessages()), 0);
  std::string expected = ReadBytes("KVNMAIL.DAT");
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  Run(run, "f",
      {{"Which record (-1 = ADD ONE)? ", "4"},
       {"From country #? ", "5"},
       {"To country #? ", "2"},
       {"Message (74 chars max): \r\n>", "Truce?"}});
  ASSERT_TRUE(run.AwaitMenu());
  const Rows rows = run.Rows();
  ASSERT_GE(rows.size(), 10u);
  EXPECT_EQ(Rows(rows.begin(), rows.begin() + 10), (Rows{
                                                       "Which record (-1 = ADD ONE)? 4",
                                                       "From country #5",
                                                       "To country #-1",
                                                       "Message:",
                                                       "--> Ignore my last message. <--",
                                                       "",
                                                       "From country #? 5",
                                                       "To country #? 2",
                                                       "Message (74 chars max):",
                                                       ">Truce?",
                                                   }));
  EXPECT_EQ(run.Exit(), 0);
  // Record 4: the addressee, the length byte and six characters; the old
  // text's tail stays behind them.
  const size_t at = 3 * kMessageRecordSize;
  // The addressee was -1, both bytes FFh. The field is little-endian, so 2 is 02h 00h and the high
  // byte has to be cleared too.
  expected[at + offsetof(MessageRecord, ToCountry)] = 2;
  expected[at + offsetof(MessageRecord, ToCountry) + 1] = 0;
  expected[at + offsetof(MessageRecord, Text)] = 6;
  // The characters start one byte after the length. "Truce?" covers "Ignore" exactly, and " my
  // last message." remains in the record, beyond the length of 6.
  expected.replace(at + offsetof(MessageRecord, Text) + 1, 6, "Truce?");
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), expected);
}

TEST_F(RecordEditorTest, AnAddedMessageKeepsTheFirst74CharactersTyped) {
  ASSERT_EQ(sample::WriteMailFile(sample::SampleMessages()), 0);
  const std::string before = ReadBytes("KVNMAIL.DAT");
  std::string typed;
  // Each round adds ten characters, so the eight make 80: more than both the line editor and the
  // record take.
  for (int i = 0; i < 8; ++i) typed += "Message" + std::to_string(i) + "..";
  ASSERT_EQ(typed.size(), 80u);
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  Run(run, "f",
      {{"Which record (-1 = ADD ONE)? ", "-1"},
       {"From country #? ", "0"},
       {"To country #? ", "11"},
       {">", typed}});
  ASSERT_TRUE(run.Await("Saved as record #8 : Press a key"));
  EXPECT_EQ(run.Row(1), "Adding message record.....");
  EXPECT_EQ(run.Row(4), "Message (74 chars max):");
  // The line editor takes 79 of the 80 characters, which with the ">" fill an 80-column row. The
  // record then keeps fewer still.
  EXPECT_EQ(run.Row(5), ">" + typed.substr(0, 79)) << "the line editor shows all it takes";
  run.Type("k");
  EXPECT_EQ(run.Exit(), 0);
  ASSERT_EQ(FileSize("KVNMAIL.DAT"), 8 * kMessageRecordSize);
  const std::string added = ReadBytes("KVNMAIL.DAT").substr(before.size());
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT").substr(0, before.size()), before);
  // The explicit size of 5 is needed because the literal contains zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(added.substr(0, 5), std::string("\0\0\x0B\0\x4A", 5));  // from 0, to 11, length 74
  // The kept text ends in "Mess", the first four characters of the eighth piece. Comparing the
  // whole rest also shows that the record ends with its 74th character.
  EXPECT_EQ(added.substr(5), typed.substr(0, 74));
}

}  // namespace
}  // namespace kvn
