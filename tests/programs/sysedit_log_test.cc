// The log actions (G, H) on the built editor: paging 24 lines at a time,
// the keys that end a view, the end of the data, a missing log, the reset,
// and the standard streams that an empty log name stands for.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/editor_run.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::EditorRun;
using test::Exists;
using test::FileSize;
using test::kMenuRows;
using test::ProgramRun;
using test::ReadBytes;
using test::RunProgramWithInput;
using test::TempDir;
using test::WriteBytes;

using Rows = std::vector<std::string>;

std::string LogLine(int n) { return "Day 3 line " + std::to_string(n); }

// A log of `count` lines, each ended by CR LF.
void WriteLog(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += LogLine(i) + "\r\n";
  WriteBytes("GAME.LOG", text);
}

constexpr char kPagePrompt[] = "Q to quit, any key to continue";

// The rows `shown`, then the menu and its prompt right below them.
Rows AboveTheMenu(Rows shown) {
  shown.insert(shown.end(), kMenuRows.begin(), kMenuRows.end());
  shown.push_back(">");
  return shown;
}

// Writes `log`, views it with H, and waits for the menu to come back.
bool ViewLog(EditorRun& run, const std::string& log) {
  WriteBytes("GAME.LOG", log);
  if (!run.AwaitMenu()) return false;
  run.Line("h");
  return run.AwaitMenu();
}

class LogViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sample::WriteConfiguration("GAME.LOG"), 0); }
  TempDir dir_;
};

TEST_F(LogViewTest, PagesOf24LinesWithAPromptBetween) {
  struct Case {
    int lines;
    bool prompt;
  } cases[] = {{10, false}, {24, true}, {25, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    WriteLog(c.lines);
    EditorRun run;
    ASSERT_TRUE(run.AwaitMenu());
    run.Line("h");
    if (c.prompt) {
      ASSERT_TRUE(run.Await(std::string(kPagePrompt) + "\r\n"));
      // The prompt's line end scrolled the first line away.
      EXPECT_EQ(run.Row(0), LogLine(2));
      EXPECT_EQ(run.Row(22), LogLine(24));
      EXPECT_EQ(run.Row(23), kPagePrompt);
      EXPECT_EQ(run.Row(24), "");
      run.Type(" ");
    }
    ASSERT_TRUE(run.AwaitMenu());
    // The menu comes right below the last line shown.
    Rows rows = run.Rows();
    ASSERT_GE(rows.size(), 12u);
    const Rows tail(rows.end() - 12, rows.end());
    Rows expected = {c.lines == 24 ? std::string(kPagePrompt) : LogLine(c.lines)};
    expected.insert(expected.end(), kMenuRows.begin(), kMenuRows.end());
    expected.push_back(">");
    EXPECT_EQ(tail, expected) << run.Text();
    if (!c.prompt) {
      EXPECT_EQ(run.Row(0), LogLine(1)) << "a cleared screen first";
    }
    EXPECT_EQ(run.Raw().find(kPagePrompt) != std::string::npos, c.prompt);
    EXPECT_EQ(run.Exit(), 0);
  }
}

TEST_F(LogViewTest, QEndsTheViewAndPageDownEndsItAtTheNextPrompt) {
  WriteLog(60);
  struct Case {
    const char* name;
    std::string key;
    int last_shown;
  } cases[] = {
      {"Q", "Q", 24}, {"q", "q", 24}, {"page down", "\x1b[6~", 48},  // 0, then 81: the code of Q
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRun run;
    ASSERT_TRUE(run.AwaitMenu());
    run.Line("h");
    ASSERT_TRUE(run.Await(kPagePrompt));
    run.Type(c.key);
    ASSERT_TRUE(run.AwaitMenu());
    const Rows rows = run.Rows();
    ASSERT_GE(rows.size(), 13u);
    EXPECT_EQ(rows[rows.size() - 13], LogLine(c.last_shown));
    EXPECT_EQ(rows[rows.size() - 12], kPagePrompt) << "the prompt stays above the menu";
    EXPECT_EQ(rows[rows.size() - 11], kMenuRows[0]);
    EXPECT_EQ(run.Exit(), 0);
  }
}

TEST_F(LogViewTest, TheDataEndsAt1AhOrThePhysicalEnd) {
  struct Case {
    const char* name;
    std::string log;
    Rows shown;  // the rows above the menu
  } cases[] = {
      {"1Ah at the start of a line",
       "first\r\n\x1A"
       "second\r\n",
       {"first"}},
      {"1Ah inside a line is shown",
       "a\x1A"
       "b\r\nnext\r\n",
       {"a→b", "next"}},
      // No byte is taken after the last terminator, so no 1Ah glyph; the
      // menu starts at the first column below the last line, as after a
      // last line without any terminator.
      {"last line without a terminator", "first\r\nlast", {"first", "last"}},
      {"CR as the last byte", "first\r\nlast\r", {"first", "last"}},
      {"LF as the last byte", "first\r\nlast\n", {"first", "last"}},
      {"empty log", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRun run;
    ASSERT_TRUE(ViewLog(run, c.log));
    EXPECT_EQ(run.Rows(), AboveTheMenu(c.shown));
    EXPECT_EQ(run.Raw().find("→", run.Raw().find("\x1b[2J")) != std::string::npos,
              c.shown.size() == 2 && c.shown[0] == "a→b")
        << "no stray glyph for the end of the data";
    EXPECT_EQ(run.Exit(), 0);
    EXPECT_EQ(ReadBytes("GAME.LOG"), c.log) << "the view changes nothing";
  }
}

TEST_F(LogViewTest, AnOverlongLineShowsItsFirst255CharactersAndTheNextLineBelow) {
  struct Case {
    const char* name;
    std::string log;
    size_t shown;  // characters of the long line on the screen
  } cases[] = {
      {"300 characters", std::string(300, 'x') + "\r\nnext\r\n", 255},
      {"254 characters", std::string(254, 'x') + "\r\nnext\r\n", 254},
      {"300 characters, LF alone", std::string(300, 'x') + "\nnext\n", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRun run;
    ASSERT_TRUE(ViewLog(run, c.log));
    Rows shown(3, std::string(80, 'x'));
    shown.push_back(std::string(c.shown - 240, 'x'));
    shown.push_back("next");
    EXPECT_EQ(run.Rows(), AboveTheMenu(shown)) << run.Text();
    EXPECT_EQ(run.Exit(), 0);
  }
}

TEST_F(LogViewTest, AMissingLogIsCreatedEmptyByTheView) {
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  run.Line("h");
  ASSERT_TRUE(run.AwaitMenu());
  EXPECT_EQ(run.Row(0), kMenuRows[0]) << "a cleared screen with the menu at the top";
  EXPECT_EQ(FileSize("GAME.LOG"), 0);
  EXPECT_EQ(run.Exit(), 0);
}

TEST_F(LogViewTest, TheResetEmptiesTheLogWhetherOrNotItExists) {
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing log" : "missing log");
    if (existing) WriteLog(30);
    EditorRun run;
    ASSERT_TRUE(run.AwaitMenu());
    run.Line("g");
    ASSERT_TRUE(run.AwaitMenu());
    EXPECT_EQ(run.Row(10), ">g");
    EXPECT_EQ(run.Row(11), "");
    EXPECT_EQ(run.Row(12), "Deleting old log file.");
    EXPECT_EQ(run.Row(13), kMenuRows[0]);
    EXPECT_EQ(FileSize("GAME.LOG"), 0);
    EXPECT_EQ(run.Exit(), 0);
    std::filesystem::remove("GAME.LOG");
  }
}

TEST_F(LogViewTest, ALogNameWithAMissingFolderEndsWithCode3) {
  ASSERT_EQ(sample::WriteConfiguration("NOWHERE/G.LOG"), 0);
  for (const char* choice : {"g", "h"}) {
    SCOPED_TRACE(choice);
    EditorRun run;
    ASSERT_TRUE(run.AwaitMenu());
    run.Line(choice);
    EXPECT_EQ(run.ExitCode(), 3);
    EXPECT_EQ(run.Rows().back().substr(0, 26), "Runtime error 003 at 0108:") << run.Text();
  }
}

TEST_F(LogViewTest, AnEmptyLogNameStandsForTheStandardStreams) {
  ASSERT_EQ(sample::WriteConfiguration(""), 0);
  const auto files = [] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
      names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = files();

  // G: the message, and no file made or changed.
  const ProgramRun reset = RunProgramWithInput(BuiltProgram("sysedit"), "g\nx\n");
  EXPECT_EQ(reset.exit_code, 0);
  EXPECT_NE(reset.output.find(">g\n\nDeleting old log file.\n" + kMenuRows[0] + "\n"),
            std::string::npos)
      << reset.output;
  EXPECT_EQ(files(), before);

  // H: the lines of the standard input that follow the choice, until it
  // ends; the end of input then acts as the break key at the menu.
  const ProgramRun view =
      RunProgramWithInput(BuiltProgram("sysedit"), "h\r\nfirst line\r\nsecond line\r\n");
  EXPECT_EQ(view.exit_code, 255);
  EXPECT_NE(view.output.find(">h\nfirst line\nsecond line\n" + kMenuRows[0] + "\n"),
            std::string::npos)
      << view.output;
  EXPECT_EQ(view.output.substr(view.output.size() - 4), ">^C\n");
  EXPECT_EQ(files(), before);
}

TEST_F(LogViewTest, OnATerminalAnEmptyLogNameViewsTheTypedLines) {
  ASSERT_EQ(sample::WriteConfiguration(""), 0);
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  run.Line("h");
  // Each line shows once Enter ends it; Ctrl-Z where a line would begin
  // ends the view.
  run.Line("typed line");
  ASSERT_TRUE(run.Await("typed line\r\n"));
  run.Line("another");
  ASSERT_TRUE(run.Await("another\r\n"));
  run.Type("\x1A");
  ASSERT_TRUE(run.AwaitMenu());
  Rows expected = {"typed line", "another"};
  expected.insert(expected.end(), kMenuRows.begin(), kMenuRows.end());
  expected.push_back(">");
  EXPECT_EQ(run.Rows(), expected);
  // The break key while the view waits for a line ends the program.
  run.Line("h");
  ASSERT_TRUE(run.Await("\x1b[2J"));
  run.Type("abc");
  run.screen().SendInterrupt();
  EXPECT_EQ(run.ExitCode(), 255);
  const std::string last = run.Rows().back();
  EXPECT_EQ(last.substr(last.size() - 2), "^C") << run.Text();
}

}  // namespace
}  // namespace kvn
