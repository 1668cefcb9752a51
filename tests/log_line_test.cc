// ReadLogLine on log files of every shape: what each line holds (its
// terminator and the byte after it), and where the data ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysedit/log_file.h"
#include "tests/test_support.h"

namespace kvn {
namespace {

using testing::TempDir;
using testing::WriteBytes;

struct Line {
  std::string text;
  bool terminated;
  // Both members count, so the same text with the other `terminated` value is a mismatch.
  bool operator==(const Line&) const = default;
};

// gtest prints the lines of a failed comparison through this operator. The text goes out raw, so
// CR, LF and 1Ah reach the output as control characters.
std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << '"' << line.text << '"' << (line.terminated ? "" : " (unterminated)");
}

// The lines that a viewer reads: ReadLogLine while TextAtEnd is false.
std::vector<Line> ReadAll(const std::string& content) {
  WriteBytes("GAME.LOG", content);
  TextFile log;
  EXPECT_EQ(OpenTextFile(log, "GAME.LOG"), 0);
  std::vector<Line> lines;
  // The cap of 10 ends the loop even if the reader stops advancing. No case here expects more than
  // three lines, so such a run fails in the comparison instead of hanging.
  while (!TextAtEnd(log) && lines.size() < 10) {
    LineText line;
    const bool terminated = ReadLogLine(log, line);
    lines.push_back({std::string(View(line)), terminated});
    if (!terminated) break;
  }
  CloseTextFile(log);
  return lines;
}

TEST(ReadLogLineTest, ALineHoldsItsTerminatorAndTheByteAfterIt) {
  TempDir dir;
  PendingIoResult = 0;
  // Kept apart from the literals because a hex escape takes every hex digit that follows: "\x1Ab"
  // would be read as the single escape 1AB.
  const std::string eof(1, '\x1A');
  struct Case {
    const char* name;
    std::string content;
    std::vector<Line> lines;
  } cases[] = {
      {"CR LF", "ab\r\ncd\r\n", {{"ab\r\n", true}, {"cd\r\n", true}}},
      // The byte after a lone LF is the next line's first character.
      {"LF alone", "ab\ncd\nef\n", {{"ab\nc", true}, {"d\ne", true}, {"f\n", true}}},
      {"CR alone", "ab\rcd\r", {{"ab\rc", true}, {"d\r", true}}},
      {"empty lines", "\r\n\r\nx\r\n", {{"\r\n", true}, {"\r\n", true}, {"x\r\n", true}}},
      {"1Ah inside a line", "a" + eof + "b\r\n", {{"a" + eof + "b\r\n", true}}},
      {"1Ah at a line's start ends the data", "a\r\n" + eof + "b\r\n", {{"a\r\n", true}}},
      {"1Ah after a lone LF is not taken", "a\n" + eof + "b\n", {{"a\n", true}}},
      {"unterminated last line", "a\r\nlast", {{"a\r\n", true}, {"last", false}}},
      {"terminator as the last byte", "a\r\nb\r", {{"a\r\n", true}, {"b\r", true}}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.content), c.lines) << c.name;
    EXPECT_EQ(PendingIoResult, 0) << c.name;
  }
}

TEST(ReadLogLineTest, AnOverlongLineIsCutButKeepsItsLineEnd) {
  TempDir dir;
  PendingIoResult = 0;
  for (const size_t length : {253u, 254u, 255u, 300u}) {
    const std::vector<Line> lines = ReadAll(std::string(length, 'x') + "\r\nnext\r\n");
    // Two lines even for 300 characters: the part cut off must not come back as a line of its own.
    // The assertion also guards the indexing below.
    ASSERT_EQ(lines.size(), 2u) << length;
    EXPECT_EQ(lines[0].text, std::string(kLogTextRoom, 'x') + "\r\n") << length;
    EXPECT_EQ(lines[1].text, "next\r\n") << length;
  }
}

}  // namespace
}  // namespace kvn
