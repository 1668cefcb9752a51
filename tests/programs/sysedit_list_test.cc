// The listing screens A, C and E on the built editor in a terminal: their
// rows to the character, the hold on a key, the end of a list, and the
// reports of a missing file and of a trailing partial record.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/records/field_codec.h"
#include "tests/support/editor_run.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::EditorRun;
using test::kMenuRows;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

using Rows = std::vector<std::string>;

// The rows from `first` on, as many as `expected` has.
Rows RowsFrom(const EditorRun& run, int first, size_t count) {
  Rows rows;
  for (size_t i = 0; i < count; ++i) rows.push_back(run.Row(first + static_cast<int>(i)));
  return rows;
}

class ListScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sample::WriteConfiguration("GAME.LOG"), 0); }
  TempDir dir_;
};

TEST_F(ListScreenTest, ThePlayerListShowsEveryCountryInItsColumns) {
  ASSERT_EQ(sample::WritePlayerFile(sample::SamplePlayers()), 0);
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  run.Line("a");
  ASSERT_TRUE(run.Await("END OF LIST\r\n")) << run.Text();
  const Rows expected = {
      "             Current List of Game Players",
      "             ============================",
      "",
      "           Country Name            Real Name           Alias Used",
      "#1            Norvaland     Ingrid Halvorsen            Frostbite",
      "#2         Gran Señoría          José Ibáñez            El Cóndor",  // code page 437
      "#3             Zharovia        Dmitri Volkov            Red Comet",
      // A name longer than 20 is written whole and pushes the line on; the
      // line wraps at the 80th column.
      "#4 United Federal Republics of the Southern Highlands         Amara Okafor",
      "       Nightjar",
      "#5              Kaigara       Kenji Watanabe              Tsunami",
      "#6          Port Avalon     Margaret O'Brien          The Duchess",
      "#7             Nordmark         Björn Müller                 Bear",
      "#8              Sundara          Priya Raman              Monsoon",
      "#9             Wislania         Tomasz Nowak               Falcon",
      "#10              Longhai             Chen Wei          Jade Dragon",  // one column on
      "#11          Qasr al-Nur        Fatima Haddad              Sirocco",
      "",
      "END OF LIST",
  };
  EXPECT_EQ(run.Rows(), expected);
  // The key that ends the list is not a menu entry; the menu follows below.
  run.Type("b");
  ASSERT_TRUE(run.AwaitMenu());
  EXPECT_EQ(run.Row(24), ">");
  EXPECT_EQ(run.Row(13), "END OF LIST");
  EXPECT_EQ(run.Row(14), kMenuRows[0]);
  EXPECT_EQ(run.Exit(), 0);
}

TEST_F(ListScreenTest, TheSpyListRightAlignsNumbersAndLinesUpFromRecordTen) {
  std::vector<SpyRecord> spies;
  for (int i = 1; i <= 10; ++i) spies.push_back(sample::MakeSpy(i, -i, i == 3 ? 0 : 100 * i));
  ASSERT_EQ(sample::WriteSpyFile(spies), 0);
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  run.Line("c");
  ASSERT_TRUE(run.Await("END OF LIST\r\n")) << run.Text();
  EXPECT_EQ(RowsFrom(run, 0, 7),
            (Rows{
                "             Current List of Spies Active",
                "             ============================",
                "",
                "Rec         Country From           Country In         Number Alive",
                "#1                    1                   -1                  100",
                "#2                    2                   -2                  200",
                "#3                    3                   -3                    0",
            }));
  EXPECT_EQ(run.Row(12), "#9                    9                   -9                  900");
  EXPECT_EQ(run.Row(13), "#10                   10                  -10                 1000");
  EXPECT_EQ(RowsFrom(run, 14, 3), (Rows{"", "END OF LIST", ""}));
  run.Type("\r");
  EXPECT_EQ(run.Exit(), 0);
}

TEST_F(ListScreenTest, TheMessageListShowsEachTextOnASecondLine) {
  const std::string longest =
      "Our scientists report the heat shield test failed. We need your tiles now.";
  ASSERT_EQ(longest.size(), 74u);
  const MessageRecord messages[] = {
      sample::MakeMessage(3, 1, "Withdraw your satellites."),
      sample::MakeMessage(0, -1, ""),
      sample::MakeMessage(4, 6, longest),
  };
  ASSERT_EQ(sample::WriteMailFile(messages), 0);
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  run.Line("e");
  ASSERT_TRUE(run.Await("END OF LIST\r\n")) << run.Text();
  const Rows expected = {
      "             Current List of Active Messages",
      "             ===============================",
      "",
      "Rec         Country From           Country To",
      "#1                    3                    1",
      "--> Withdraw your satellites. <--",
      "#2                    0                   -1",
      "-->  <--",  // an empty text: two spaces between the arrows
      "#3                    4                    6",
      // 82 characters: the last two wrap onto the next row.
      "--> Our scientists report the heat shield test failed. We need your tiles now. <",
      "--",
      "",
      "(From 0 means AutoMessage, To -1 means deleted)",
      "END OF LIST",
  };
  EXPECT_EQ(run.Rows(), expected);
  run.Type(" ");
  EXPECT_EQ(run.Exit(), 0);
}

TEST_F(ListScreenTest, AnEmptyFileListsOnlyTheFrame) {
  struct Case {
    const char* choice;
    const char* file;
    Rows rows;
  } cases[] = {
      {"a",
       "KVNPLAY.DAT",
       {"             Current List of Game Players",
        "             ============================", "",
        "           Country Name            Real Name           Alias Used", "", "END OF LIST"}},
      {"c",
       "KVNSPY.DAT",
       {"             Current List of Spies Active",
        "             ============================", "",
        "Rec         Country From           Country In         Number Alive", "", "END OF LIST"}},
      {"e",
       "KVNMAIL.DAT",
       {"             Current List of Active Messages",
        "             ===============================", "",
        "Rec         Country From           Country To", "",
        "(From 0 means AutoMessage, To -1 means deleted)", "END OF LIST"}},
  };
  for (const Case& c : cases) {
    WriteBytes(c.file, "");
    EditorRun run;
    ASSERT_TRUE(run.AwaitMenu()) << c.choice;
    run.Line(c.choice);
    ASSERT_TRUE(run.Await("END OF LIST\r\n")) << c.choice;
    EXPECT_EQ(run.Rows(), c.rows) << c.choice;
    run.Type("k");
    EXPECT_EQ(run.Exit(), 0) << c.choice;
  }
}

TEST_F(ListScreenTest, AKeyHoldsTheListUntilTheNextKey) {
  ASSERT_EQ(sample::WriteSpyFile(sample::SampleSpies()), 0);
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  // A key typed ahead waits when the first record has been written.
  run.Type("c\rz");
  ASSERT_TRUE(run.Await("#1 ")) << run.Text();
  run.screen().Settle(150);
  EXPECT_EQ(run.Rows().back(), "#1                    1                    3                    4")
      << "held after the first record";
  run.Type("y");
  ASSERT_TRUE(run.Await("END OF LIST\r\n")) << run.Text();
  EXPECT_EQ(run.Row(9), "#6                   10                    3                    3");
  run.Type("w");
  ASSERT_TRUE(run.AwaitMenu());
  // None of the three keys reached the menu's line.
  EXPECT_EQ(run.Rows().back(), ">");
  EXPECT_EQ(run.Exit(), 0);
}

// The listings take no lock, and the game may change a file while one
// runs: the list follows the file as it is at each record, so records that
// the game cut off while the list was held are not shown.
TEST_F(ListScreenTest, AFileCutWhileTheListIsHeldShowsNoMoreRecords) {
  std::vector<SpyRecord> spies;
  for (int i = 1; i <= 100; ++i) spies.push_back(sample::MakeSpy(i, 2, 3));
  ASSERT_EQ(sample::WriteSpyFile(spies), 0);
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  run.Type("c\rz");  // held after the first record
  ASSERT_TRUE(run.Await("#1 ")) << run.Text();
  run.screen().Settle(150);
  ASSERT_EQ(run.Rows().back(), "#1                    1                    2                    3")
      << "held after the first record";
  ASSERT_EQ(truncate("KVNSPY.DAT", kSpyRecordSize), 0);  // the game keeps one group
  run.Type("y");
  ASSERT_TRUE(run.Await("END OF LIST\r\n")) << run.Text();
  EXPECT_EQ(RowsFrom(run, 4, 3),
            (Rows{"#1                    1                    2                    3", "",
                  "END OF LIST"}));
  EXPECT_EQ(run.Raw().find("#2 "), std::string::npos);
  run.Type("w");
  EXPECT_EQ(run.Exit(), 0);
}

TEST_F(ListScreenTest, AKeyTypedWhileTheListRunsHoldsItAndTheBreakKeyEndsIt) {
  // Far more groups than the list can show before the key comes.
  const std::vector<SpyRecord> spies(200000, sample::MakeSpy(1, 2, 3));
  ASSERT_EQ(sample::WriteSpyFile(spies), 0);
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  run.Line("c");
  ASSERT_TRUE(run.Await("#1 ")) << run.Text();
  run.Type("z");  // while the list runs: it is shown as it goes
  run.screen().Settle(300);
  const size_t held = run.Raw().size();
  run.screen().Settle(300);
  EXPECT_EQ(run.Raw().size(), held) << "held";
  EXPECT_EQ(run.Raw().find("END OF LIST"), std::string::npos) << "held before the end";
  const std::string last = run.Rows().back();
  const std::string values = " 1                    2                    3";
  EXPECT_TRUE(last.size() > values.size() && last.ends_with(values))
      << "held after a whole record: " << last;
  run.screen().SendInterrupt();
  EXPECT_EQ(run.ExitCode(), 255);
  EXPECT_EQ(run.Rows().back(), "^C");
}

// What the editor writes for the records of a message list, from "#1 " on:
// each record's two rows, ended by CR LF (none of them reaches the last
// column).
std::string MessageRows(const std::vector<MessageRecord>& messages) {
  std::string rows;
  char line[128];
  for (size_t i = 0; i < messages.size(); ++i) {
    const MessageRecord& m = messages[i];
    const std::string_view text = View(m.Text);
    std::snprintf(line, sizeof line, "#%zu %20d %20d\r\n--> %.*s <--\r\n", i + 1,
                  Load16(m.FromCountry), Load16(m.ToCountry), static_cast<int>(text.size()),
                  text.data());
    rows += line;
  }
  return rows;
}

// A Ctrl-C while the list is blocked writing to a terminal that stopped
// reading (a slow link, a pane in copy mode) cuts the write at whatever byte
// the terminal took last. The rows shown are still the list's own, whole and
// in order, up to the row that the cut fell in, and then "^C" on a row of its
// own: never the head of one row run on by the tail of a later record.
TEST_F(ListScreenTest, TheBreakKeyDuringAStalledWriteLeavesOnlyWholeRows) {
  std::vector<MessageRecord> messages;
  for (int i = 1; i <= 20000; ++i) {
    messages.push_back(
        sample::MakeMessage(static_cast<int16_t>(i % 97), static_cast<int16_t>(i),
                            "Message number " + std::to_string(i) + " from the front"));
  }
  ASSERT_EQ(sample::WriteMailFile(messages), 0);
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  run.Line("e");
  ASSERT_TRUE(run.Await("#1 ")) << run.Text();
  ASSERT_TRUE(run.screen().WaitForStalledWrite(5000)) << "the output never stalled";
  run.screen().SendInterrupt();
  EXPECT_EQ(run.ExitCode(), 255);

  const std::string& raw = run.Raw();
  const size_t first = raw.find("#1 ");
  ASSERT_NE(first, std::string::npos);
  std::string shown = raw.substr(first);
  ASSERT_TRUE(shown.ends_with("\r\n^C\r\n"))
      << shown.substr(shown.size() - std::min<size_t>(200, shown.size()));
  shown.resize(shown.size() - 4);
  const std::string all = MessageRows(messages);
  ASSERT_LT(shown.size(), all.size()) << "the list was stopped";
  size_t same = 0;
  while (same < shown.size() && shown[same] == all[same]) ++same;
  const size_t from = same < 120 ? 0 : same - 120;
  EXPECT_EQ(same, shown.size()) << "shown:\n"
                                << shown.substr(from, 240) << "\nwritten:\n"
                                << all.substr(from, 240);
}

// A terminal that never reads again after the Ctrl-C: the editor still ends
// at once, with nothing more read from it.
TEST_F(ListScreenTest, TheBreakKeyEndsAListStalledForGood) {
  std::vector<MessageRecord> messages;
  for (int i = 1; i <= 20000; ++i) {
    messages.push_back(sample::MakeMessage(static_cast<int16_t>(i % 97), static_cast<int16_t>(i),
                                           "Message number " + std::to_string(i)));
  }
  ASSERT_EQ(sample::WriteMailFile(messages), 0);
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  run.Line("e");
  ASSERT_TRUE(run.Await("#1 ")) << run.Text();
  ASSERT_TRUE(run.screen().WaitForStalledWrite(5000)) << "the output never stalled";
  run.screen().SendInterrupt();
  const long start = test::PtyScreen::NowMs();
  int status = -1;
  while (test::PtyScreen::NowMs() - start < 3000 && !run.screen().Poll(status)) usleep(10 * 1000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
}

TEST_F(ListScreenTest, ACursorKeyDoesNotHoldTheList) {
  ASSERT_EQ(sample::WriteSpyFile(sample::SampleSpies()), 0);
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  run.Type("c\r\x1b[B");  // cursor down: 0, then its scan code satisfies the hold
  ASSERT_TRUE(run.Await("END OF LIST\r\n")) << run.Text();
  run.Type("\r");
  EXPECT_EQ(run.Exit(), 0);
}

TEST_F(ListScreenTest, FailedReadsAndOpensEndWithTheReport) {
  struct Case {
    const char* name;
    const char* choice;
    int code;
    Rows last_rows;  // the rows in front of the report
  } cases[] = {
      {"missing player file",
       "a",
       2,
       {"           Country Name            Real Name           Alias Used"}},
      {"partial message record",
       "e",
       100,
       {"#2                    0                    2",
        "--> One of your spy satelites malfunctioned! <--"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<MessageRecord> messages = sample::SampleMessages();
    ASSERT_EQ(sample::WriteMailFile(std::span(messages).first(2)), 0);
    WriteBytes("KVNMAIL.DAT", ReadBytes("KVNMAIL.DAT") + "partial");
    EditorRun run;
    ASSERT_TRUE(run.AwaitMenu());
    run.Line(c.choice);
    const int code = run.ExitCode();
    EXPECT_EQ(code, c.code);
    const Rows rows = run.Rows();
    ASSERT_GE(rows.size(), c.last_rows.size() + 1) << run.Text();
    const char* expected_report =
        c.code == 2 ? "Runtime error 002 at 0103:" : "Runtime error 100 at 0103:";
    EXPECT_EQ(rows.back().substr(0, 26), expected_report) << run.Text();
    EXPECT_EQ(Rows(rows.end() - 1 - static_cast<long>(c.last_rows.size()), rows.end() - 1),
              c.last_rows);
  }
}

}  // namespace
}  // namespace kvn
