// ReadLogLine on log files of every shape: what each line shows (its
// characters, its terminator and the byte after it, or a row end where a
// line was cut or the data ends), and where the data ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysedit/log_file.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::TempDir;
using test::WriteBytes;

struct Line {
  std::string text;
  bool terminated;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << '"' << line.text << '"' << (line.terminated ? "" : " (unterminated)");
}

// The lines that a viewer reads: ReadLogLine while TextAtEnd is false.
std::vector<Line> ReadAll(const std::string& content) {
  WriteBytes("GAME.LOG", content);
  TextFile log;
  EXPECT_EQ(OpenTextFile(log, "GAME.LOG"), 0);
  std::vector<Line> lines;
  while (!TextAtEnd(log) && lines.size() < 10) {
    LogLine line;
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
  const std::string eof(1, '\x1A');
  struct Case {
    const char* name;
    std::string content;
    std::vector<Line> lines;
  } cases[] = {
      {"CR LF", "ab\r\ncd\r\n", {{"ab\r\n", true}, {"cd\r\n", true}}},
      // The byte after a lone LF is the next line's first character.
      {"LF alone", "ab\ncd\nef\n", {{"ab\nc", true}, {"d\ne", true}, {"f\r\n", true}}},
      {"CR alone", "ab\rcd\r", {{"ab\rc", true}, {"d\r\n", true}}},
      {"empty lines", "\r\n\r\nx\r\n", {{"\r\n", true}, {"\r\n", true}, {"x\r\n", true}}},
      {"1Ah inside a line", "a" + eof + "b\r\n", {{"a" + eof + "b\r\n", true}}},
      {"1Ah at a line's start ends the data", "a\r\n" + eof + "b\r\n", {{"a\r\n", true}}},
      // Where nothing follows the terminator, the row is ended: the next
      // output starts at the first column below.
      {"1Ah after a lone LF is not taken", "a\n" + eof + "b\n", {{"a\r\n", true}}},
      {"unterminated last line", "a\r\nlast", {{"a\r\n", true}, {"last\r\n", false}}},
      {"CR as the last byte", "a\r\nb\r", {{"a\r\n", true}, {"b\r\n", true}}},
      {"LF as the last byte", "a\r\nb\n", {{"a\r\n", true}, {"b\r\n", true}}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.content), c.lines) << c.name;
    EXPECT_EQ(PendingIoResult, 0) << c.name;
  }
}

TEST(ReadLogLineTest, AnOverlongLineShowsItsFirst255CharactersAndEndsItsRow) {
  TempDir dir;
  PendingIoResult = 0;
  const std::string x255(kLogTextRoom, 'x');
  struct Case {
    const char* name;
    std::string content;
    std::vector<Line> lines;
  } cases[] = {
      {"254 characters",
       std::string(254, 'x') + "\r\nnext\r\n",
       {{std::string(254, 'x') + "\r\n", true}, {"next\r\n", true}}},
      {"255 characters", x255 + "\r\nnext\r\n", {{x255 + "\r\n", true}, {"next\r\n", true}}},
      {"256 characters", x255 + "y\r\nnext\r\n", {{x255 + "\r\n", true}, {"next\r\n", true}}},
      {"300 characters",
       x255 + std::string(45, 'y') + "\r\nnext\r\n",
       {{x255 + "\r\n", true}, {"next\r\n", true}}},
      // After a lone terminator the byte taken is the next line's first:
      // it starts the row below, and the rest of its line follows it.
      {"300 characters, LF alone",
       x255 + std::string(45, 'y') + "\nnext\n",
       {{x255 + "\r\nn", true}, {"ext\r\n", true}}},
      {"300 characters, CR alone",
       x255 + std::string(45, 'y') + "\rnext\r",
       {{x255 + "\r\nn", true}, {"ext\r\n", true}}},
      {"300 characters, the last line",
       x255 + std::string(45, 'y') + "\r",
       {{x255 + "\r\n", true}}},
      {"300 characters, unterminated", x255 + std::string(45, 'y'), {{x255 + "\r\n", false}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.content), c.lines) << c.name;
    EXPECT_EQ(PendingIoResult, 0) << c.name;
  }
}

}  // namespace
}  // namespace kvn
