// Text files: the line reading rules, byte reads, the write buffer, and the
// reads that do nothing while a code is pending.
#include "common/files/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/faulty_file_system.h"
#include "tests/support/model_device.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::FaultyFileSystem;
using test::FileCall;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Runs the text file calls on small files and checks three things together: what a read returns,
// what it consumes, and which code it leaves in PendingIoResult. That variable is shared by the
// calls and decides whether a read does anything, so the tests clear it before each new situation.
// Most tests write a file, open it and step through it; the last one counts the transfers beneath
// a long read and presses the break key during the first of them.
class TextFileTest : public ::testing::Test {
 protected:
  // A code left by an earlier test would turn the reads of the next one into no-ops.
  void SetUp() override { PendingIoResult = 0; }
  TempDir dir_;
};

struct LineCase {
  const char* name;
  std::string content;
  int capacity;
  // The empty strings at the end of a list are reads past the last line: they give an empty line
  // and still return 0, so a caller cannot tell them from a blank line by the result.
  std::vector<std::string> lines;  // what successive reads give
};

TEST_F(TextFileTest, ReadTextLineFollowsTheLineEndRules) {
  // Kept as a separate string because a hex escape takes every hex digit that follows it: written
  // in one literal, the C and D of "CD" would become part of the escape.
  const std::string text_end(1, '\x1A');
  const LineCase cases[] = {
      {"CR LF", "AB\r\nCD\r\n", 255, {"AB", "CD", "", ""}},
      {"lone LF is a character", "AB\nCD\n", 255, {"AB\nCD\n", "", ""}},
      {"CR CR LF", "AB\r\r\nCD", 255, {"AB", "", "CD", ""}},
      {"lone CR", "AB\rCD\r", 255, {"AB", "CD", ""}},
      {"capacity drops the rest",
       "ABCDEFGHIJKLMNOPQRST\r\nnext\r\n",
       13,
       {"ABCDEFGHIJKLM", "next", ""}},
      {"1Ah ends the reachable data", "AB" + text_end + "CD\r\nEF\r\n", 255, {"AB", "", ""}},
      {"1Ah right after a line end", "AB\r\n" + text_end + "CD", 255, {"AB", "", ""}},
      {"last line without an end", "AB\r\nCD", 255, {"AB", "CD", ""}},
      {"empty file", "", 255, {"", ""}},
      {"line longer than the buffer",
       std::string(300, 'x') + "\r\ny",
       255,
       {std::string(255, 'x'), "y"}},
  };
  // In "AB\r\r\nCD" the first CR ends "AB"; no LF follows it, so the second CR, with its LF, ends
  // an empty line of its own. With capacity 13 the characters N to T are read and dropped, so the
  // next read starts at "next" and not in the middle of the line.
  for (const LineCase& c : cases) {
    WriteBytes("T.TXT", c.content);
    TextFile t;
    ASSERT_EQ(OpenTextFile(t, "T.TXT"), 0) << c.name;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      LineText line;
      EXPECT_EQ(ReadTextLine(t, c.capacity, line), 0) << c.name;
      EXPECT_EQ(std::string(View(line)), c.lines[i]) << c.name << ", read " << i + 1;
    }
    CloseTextFile(t);
    EXPECT_EQ(PendingIoResult, 0) << c.name;
  }
}

TEST_F(TextFileTest, TextAtEndIsTrueInFrontOf1AhAndAtThePhysicalEnd) {
  WriteBytes("T.TXT", "AB\r\nCD\r\n");
  TextFile t;
  ASSERT_EQ(OpenTextFile(t, "T.TXT"), 0);
  LineText line;
  ReadTextLine(t, 255, line);
  EXPECT_FALSE(TextAtEnd(t));
  ReadTextLine(t, 255, line);
  EXPECT_TRUE(TextAtEnd(t));
  CloseTextFile(t);

  // The literal is split so that the B is not taken as a third hex digit of the escape.
  WriteBytes("T.TXT", std::string("A\x1A"
                                  "B",
                                  3));
  ASSERT_EQ(OpenTextFile(t, "T.TXT"), 0);
  EXPECT_EQ(ReadTextChar(t), 'A');
  // TextAtEnd only looks ahead: the 1Ah is still there for the next ReadTextChar, and once that
  // has taken it the B behind it can be reached. ReadTextLine, in contrast, stays in front of a
  // 1Ah.
  EXPECT_TRUE(TextAtEnd(t));
  EXPECT_EQ(ReadTextChar(t), 0x1A) << "ReadTextChar passes over a 1Ah";
  EXPECT_FALSE(TextAtEnd(t));
  EXPECT_EQ(ReadTextChar(t), 'B');
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadTextChar(t), 0x1A) << "at the physical end";
  EXPECT_TRUE(TextAtEnd(t));
  CloseTextFile(t);
  EXPECT_EQ(PendingIoResult, 0);
}

TEST_F(TextFileTest, TextAtPhysicalEndTellsA1AhByteFromTheEnd) {
  WriteBytes("T.TXT", std::string("A\x1A", 2));
  TextFile t;
  ASSERT_EQ(OpenTextFile(t, "T.TXT"), 0);
  EXPECT_FALSE(TextAtPhysicalEnd(t));
  EXPECT_EQ(ReadTextChar(t), 'A');
  EXPECT_TRUE(TextAtEnd(t));
  EXPECT_FALSE(TextAtPhysicalEnd(t)) << "a 1Ah byte is still a byte";
  EXPECT_EQ(ReadTextChar(t), 0x1A);
  EXPECT_TRUE(TextAtPhysicalEnd(t));
  EXPECT_EQ(ReadTextChar(t), 0x1A) << "the end reads as 1Ah too";
  EXPECT_TRUE(TextAtPhysicalEnd(t)) << "and consumes nothing";
  PendingIoResult = kFileNotFound;
  // The file is at its end here, yet the answer is false. A loop that waits only for the end would
  // therefore not finish while a code is pending; it has to look at PendingIoResult as well.
  EXPECT_FALSE(TextAtPhysicalEnd(t)) << "nothing is read while a code is pending";
  PendingIoResult = 0;
  CloseTextFile(t);
  EXPECT_FALSE(TextAtPhysicalEnd(t));
  EXPECT_EQ(PendingIoResult, kFileNotOpenForInput);
  PendingIoResult = 0;
}

TEST_F(TextFileTest, ReadsDoNothingWhileACodeIsPending) {
  WriteBytes("T.TXT", "AB\r\n");
  TextFile t;
  ASSERT_EQ(OpenTextFile(t, "T.TXT"), 0);
  PendingIoResult = kFileNotFound;
  LineText line;
  // A stale length shows that the refused read empties the caller's line and does not merely leave
  // it alone.
  line.length = 3;
  ReadTextLine(t, 255, line);
  EXPECT_EQ(line.length, 0);
  EXPECT_EQ(ReadTextChar(t), 0x1A);
  EXPECT_FALSE(TextAtEnd(t));
  PendingIoResult = 0;
  EXPECT_EQ(ReadTextChar(t), 'A') << "nothing was consumed";
  CloseTextFile(t);
}

TEST_F(TextFileTest, ReadsOnAHandleNotOpenForReadingFailWith104) {
  TextFile closed;
  LineText line;
  struct Case {
    const char* name;
    void (*run)(TextFile&, LineText&);
  } cases[] = {
      {"ReadTextLine", [](TextFile& t, LineText& l) { ReadTextLine(t, 255, l); }},
      {"ReadTextChar", [](TextFile& t, LineText&) { EXPECT_EQ(ReadTextChar(t), 0x1A); }},
      {"TextAtEnd", [](TextFile& t, LineText&) { EXPECT_FALSE(TextAtEnd(t)); }},
  };
  TextFile writing;
  ASSERT_EQ(CreateTextFile(writing, "W.TXT"), 0);
  for (const Case& c : cases) {
    PendingIoResult = 0;
    c.run(closed, line);
    EXPECT_EQ(PendingIoResult, kFileNotOpenForInput) << c.name << " on a closed handle";
    // The code from the closed handle has to go first: with it still pending the next read would
    // do nothing, and the check below would pass on the old code.
    PendingIoResult = 0;
    c.run(writing, line);
    EXPECT_EQ(PendingIoResult, kFileNotOpenForInput) << c.name << " on a handle for writing";
  }
  PendingIoResult = 0;
  CloseTextFile(writing);
  // Closing a handle that is not open gives a different code from reading on one.
  EXPECT_EQ(CloseTextFile(closed), kFileNotOpen);
}

TEST_F(TextFileTest, ACreatedFileIsEmptiedAtOnceAndClosedEmpty) {
  WriteBytes("LOG.TXT", "old content that must go");
  TextFile t;
  ASSERT_EQ(CreateTextFile(t, "LOG.TXT"), 0);
  EXPECT_EQ(ReadBytes("LOG.TXT"), "") << "an existing file is emptied at once";
  ASSERT_EQ(CloseTextFile(t), 0);
  EXPECT_EQ(ReadBytes("LOG.TXT"), "");
  EXPECT_EQ(CloseTextFile(t), kFileNotOpen);
}

// A named file is read in large transfers, and the break key ends a read
// between two of them, as at the console's own points: "^C" and 255.
TEST_F(TextFileTest, ALongReadTakesFewTransfersAndEndsAtTheBreakKey) {
  // One line of four transfers' worth, without a line end, as a file that
  // another user made to hold the editor up.
  WriteBytes("KVNDAT.DAT", std::string(4 * kTextReadBlock, 'x'));
  // The line keeps 255 characters, but the read goes on looking for a line end through all four
  // blocks, so the capacity does not shorten the work.
  const auto read_line = [] {
    TextFile t;
    if (OpenTextFile(t, "KVNDAT.DAT") != 0) return;
    LineText line;
    ReadTextLine(t, 255, line);
    EXPECT_EQ(line.length, 255);
    CloseTextFile(t);
  };
  const auto reads = [](const FaultyFileSystem& files) {
    int count = 0;
    for (const test::SeenCall& call : files.calls()) count += call.kind == FileCall::kRead;
    return count;
  };
  {
    FaultyFileSystem files;
    read_line();
    // The fifth read is the one that finds no more bytes and so ends the line.
    EXPECT_EQ(reads(files), 5) << "four whole blocks, then the end";
  }
  // The key arrives during the first transfer, which still completes; the break is noticed before
  // a second one starts, hence one read where the undisturbed run needs five.
  FaultyFileSystem files({.kind = FileCall::kRead, .nth = 1, .break_key = true});
  test::ModelDevice device;
  EXPECT_EQ(test::RunOnModel(device, IoCheck::kChecked, read_line), 255);
  EXPECT_TRUE(files.fired());
  EXPECT_EQ(reads(files), 1) << "no transfer after the break key";
  EXPECT_EQ(device.written, "^C\r\n");
}

}  // namespace
}  // namespace kvn
