// The console on plain standard streams, driven by a script in a file as
// its standard input (in a child process of the test): one answer a line,
// whatever the line ends, no key ever waiting, UTF-8 read as on a terminal,
// and the end of input as the break key where a key or a line is awaited.
#include "common/console/plain_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/console/console.h"
#include "tests/support/hand_back.h"
#include "tests/support/model_device.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::ProgramValue;
using test::RunOnDevice;
using test::TempDir;
using test::WriteBytes;

// Runs `steps` on the console over `script`: K is WaitForKey, T InputText
// with capacity 255, W KeyWaiting and P PauseIfKey. What K, T and W give is
// joined with '|' into `results`; the exit code is returned (-1 when the
// steps ran through).
int RunScript(const std::string& script, const std::string& steps, std::string& results) {
  WriteBytes("script", script);
  const int input = open("script", O_RDONLY | O_CLOEXEC);
  const int output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  EXPECT_GE(input, 0);
  EXPECT_GE(output, 0);
  PlainDevice device(input, output);
  ProgramValue<std::string> given;
  const auto give = [&](const std::string& result) {
    if (!given->empty()) *given += '|';
    *given += result;
  };
  const int exit_code = RunOnDevice(device, IoCheck::kChecked, [&] {
    for (const char step : steps) {
      switch (step) {
        case 'K':
          give(std::to_string(WaitForKey()));
          break;
        case 'T':
          give(std::string(View(InputText(255))));
          break;
        case 'W':
          give(KeyWaiting() ? "waiting" : "none");
          break;
        case 'P':
          PauseIfKey();
          break;
      }
    }
  });
  close(input);
  close(output);
  results = *given;
  return exit_code;
}

struct Case {
  const char* name;
  std::string script;
  const char* steps;
  std::string results;
  int exit_code;
};

template <size_t N>
void ExpectScripts(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    TempDir dir;
    std::string results;
    EXPECT_EQ(RunScript(c.script, c.steps, results), c.exit_code) << c.name;
    EXPECT_EQ(results, c.results) << c.name;
  }
}

TEST(ScriptedInputTest, OneAnswerALine) {
  const Case cases[] = {
      {"a key prompt takes the first character, the rest of the line goes", "yes please\nname\n",
       "KT", "121|name", -1},
      {"an empty line is Enter", "\nname\n", "KT", "13|name", -1},
      {"CR LF is one line end", "k\r\n\r\nname\r\nnext\r\n", "KKTT", "107|13|name|next", -1},
      {"CR alone ends a line", "k\r\rname\rnext\r", "KKTT", "107|13|name|next", -1},
      {"the rest of a line ending in CR LF goes whole", "key\r\nname\r\n", "KT", "107|name", -1},
      {"no key is ever waiting, so a pause never holds", "abc\nd\n", "WPWPT", "none|none|abc", -1},
  };
  ExpectScripts(cases);
}

TEST(ScriptedInputTest, Utf8CharactersArriveAsTheirCodePage437Bytes) {
  const std::string x254(254, 'x');
  const Case cases[] = {
      {"at a key prompt", "\xc3\xa9\n", "K", "130", -1},
      {"in a line", "Jos\xc3\xa9 M\xc3\xbcller\n", "T", "Jos\x82 M\x81ller", -1},
      {"box drawing", "\xe2\x95\x94\xe2\x95\x90\n", "T", "\xc9\xcd", -1},
      {"a character code page 437 lacks is dropped", "5\xe2\x82\xac!\n\xe2\x82\xac\n", "TK",
       "5!|13", -1},
      {"a broken sequence drops its start, not the byte that broke it", "\xc3(\xff)\n", "T", "()",
       -1},
      // The device reads 256 bytes at a time: the second line's character
      // is split between two reads.
      {"a character split by a read", x254 + "\n\xc3\xa9\n", "KK", "120|130", -1},
  };
  ExpectScripts(cases);
}

// A last line without its line end is a line; the end of the input is the
// break key only where a further key or line is awaited.
TEST(ScriptedInputTest, TheEndOfInputIsTheBreakKeyWhereAFurtherAnswerIsAwaited) {
  const Case cases[] = {
      {"at a key prompt", "", "K", "", 255},
      {"at a line", "", "T", "", 255},
      {"a last key line without a line end still answers", "k", "KK", "107", 255},
      {"a last line without a line end is a line", "name", "T", "name", -1},
      {"and the line after it is awaited in vain", "first\nlast", "TTT", "first|last", 255},
      {"a last line of one character is a line, not a key", "x", "T", "x", -1},
      {"never at a look for a waiting key", "", "WPW", "none|none", -1},
      {"an unfinished character at the end is dropped", "ab\xc3", "T", "ab", -1},
      {"byte 3 is the break key", "\x03\nname\n", "KT", "", 255},
  };
  ExpectScripts(cases);
}

// DEL (7Fh), which a terminal's Backspace key sends, is Backspace in a
// script too, never a character of the line.
TEST(ScriptedInputTest, DelIsBackspace) {
  const Case cases[] = {
      {"it erases the last character",
       "abc\x7f\x7f"
       "d\n",
       "T", "ad", -1},
      {"on an empty line it erases nothing",
       "\x7f"
       "ab\n",
       "T", "ab", -1},
      {"at a key prompt it is Backspace's code", "\x7f\n", "K", "8", -1},
  };
  ExpectScripts(cases);
}

// Output: the glyphs in UTF-8, CR LF as one newline, a CR alone kept, and
// no escape sequence. The rows are the write operations made in turn.
TEST(PlainOutputTest, EachCodeIsWrittenAsTheTextStreamShowsIt) {
  const struct {
    const char* name;
    std::vector<std::string> writes;
    std::string written;
  } cases[] = {
      {"text", {"Updating", " user records."}, "Updating user records."},
      {"CR LF is one newline, also across two writes", {"ab\r\n", "cd\r", "\nef"}, "ab\ncd\nef"},
      {"a CR that no LF follows stays", {"ab\r", "cd", "\rx"}, "ab\rcd\rx"},
      {"glyphs and backspace", {"\x80\x01 ", "ab\bc"}, "\xc3\x87\xe2\x98\xba ab\bc"},
      {"a bell is dropped, byte 27 is a glyph", {"a\ab\x1b"}, "ab\xe2\x86\x90"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = open("screen", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);
    PlainDevice device(input, output);
    RunOnDevice(device, IoCheck::kChecked, [&] {
      for (const std::string& text : c.writes) PutText(text);
    });
    close(input);
    close(output);
    EXPECT_EQ(test::ReadBytes("screen"), c.written);
  }
}

}  // namespace
}  // namespace kvn
