// The key decoder over the sequences real terminals send.
#include "common/console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvn {
namespace {

// Decodes `bytes` fed in one piece, then settles what is left as after an
// idle line; each key as its code, and the scan code after a 0.
std::vector<int> Decode(const std::string& bytes, bool expect_report = false) {
  // A fresh decoder for each call keeps bytes left over from one case out of the next.
  KeyDecoder decoder;
  decoder.ExpectCursorReport(expect_report);
  decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<int> codes;
  KeyEvent key;
  // Idle settling is asked for only when no complete key is left, so it cannot cut a whole
  // sequence short. For ESC [ 1 the first call gives nothing, the second gives 27, and the loop
  // goes on to '[' and '1'.
  while (decoder.Take(key, false) || decoder.Take(key, true)) {
    codes.push_back(key.code);
    // Code 0 marks a key without a character, and only then does second count. Ordinary keys add
    // one number to the list, these add two.
    if (key.code == 0) codes.push_back(key.second);
  }
  return codes;
}

// The bytes are a std::string so that a case can hold a zero byte, as the ctrl-@ row does.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<int> codes;
};

TEST(KeyDecoderTest, TerminalSequencesGiveThePcScanCodes) {
  // Some literals are split after \x1b because a following letter or digit such as a or 1 would be
  // read as part of the hex escape. In the "escape twice" row the first escape is a key of its
  // own, since the second one starts a sequence: 27, then 0 and 72.
  const Case cases[] = {
      {"xterm cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
      {"application cursor keys", "\x1bOA\x1bOB\x1bOC\x1bOD", {0, 72, 0, 80, 0, 77, 0, 75}},
      {"xterm home and end", "\x1b[H\x1b[F\x1bOH\x1bOF", {0, 71, 0, 79, 0, 71, 0, 79}},
      {"vt220 editing keys",
       "\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {0, 71, 0, 79, 0, 82, 0, 83, 0, 73, 0, 81}},
      {"rxvt home and end", "\x1b[7~\x1b[8~", {0, 71, 0, 79}},
      {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
      {"putty F1-F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {0, 59, 0, 60, 0, 61, 0, 62}},
      {"linux console F1-F5",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
      {"F5-F12",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68, 0, 133, 0, 134}},
      {"modifiers are ignored",
       "\x1b[1;5A\x1b[1;2P\x1b[15;5~\x1b[24;2~",
       {0, 72, 0, 59, 0, 63, 0, 134}},
      {"rxvt shifted keys", "\x1b[a\x1b[7$\x1b[7^\x1b[23$", {0, 72, 0, 71, 0, 71, 0, 133}},
      {"shift-tab", "\x1b[Z", {0, 15}},
      {"keypad in application mode", "\x1bOM\x1bOp\x1bOy\x1bOk", {13, '0', '9', '+'}},
      {"unknown sequences are dropped whole", "\x1b[99~x\x1b[?1;2cy\x1b[200~z", {'x', 'y', 'z'}},
      {"alt with a letter or digit",
       "\x1bq\x1b"
       "a\x1bZ\x1b"
       "1\x1b"
       "0",
       {0, 16, 0, 30, 0, 44, 0, 120, 0, 129}},
      {"escape then another key", "\x1b.", {27, '.'}},
      {"escape twice", "\x1b\x1b[A", {27, 0, 72}},
      {"a lone escape once the line is idle", "\x1b", {27}},
      {"an unfinished sequence at idle: escape, then the bytes", "\x1b[1", {27, '[', '1'}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.codes) << c.name;
}

TEST(KeyDecoderTest, OrdinaryBytesAndCharacters) {
  // CR and LF each count as enter, so the pair gives two keys. The glyph typed in one row has code
  // 1 in code page 437, the same as ctrl-A, so it is dropped. A broken UTF-8 lead byte does not
  // take the '(' behind it along.
  const Case cases[] = {
      {"letters", "ab", {'a', 'b'}},
      {"backspace key", "\x7f\x08", {8, 8}},
      {"enter as CR or LF", "\r\n", {13, 13}},
      {"ctrl-@", std::string(1, '\0'), {0, 3}},
      {"control keys pass", "\x13\x11\x1a\x1c\x04\x06\x01", {19, 17, 26, 28, 4, 6, 1}},
      {"code page 437 characters",
       "\xc3\xa9\xc3\x87\xe2\x96\x91\xc2\xa0",
       {0x82, 0x80, 0xB0, 0xFF}},
      {"characters outside code page 437 are dropped",
       "\xe2\x82\xac"
       "a\xf0\x9f\x98\x80",
       {'a'}},
      {"a control glyph typed is not a control key",
       "\xe2\x98\xba"
       "b",
       {'b'}},
      {"broken utf-8 is dropped", "\xc3(\x80\xff", {'('}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.codes) << c.name;
}

TEST(KeyDecoderTest, ACursorReportIsTakenOnlyWhileOneIsAwaited) {
  KeyDecoder decoder;
  decoder.ExpectCursorReport(true);
  const std::string bytes = "a\x1b[12;34Rb";
  decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  KeyEvent key;
  std::vector<int> codes;
  while (decoder.Take(key, false)) codes.push_back(key.code);
  EXPECT_EQ(codes, (std::vector<int>{'a', 'b'})) << "type-ahead around the report is kept";
  int row = 0, column = 0;
  ASSERT_TRUE(decoder.TakeCursorReport(row, column));
  EXPECT_EQ(row, 12);
  EXPECT_EQ(column, 34);
  EXPECT_EQ(Decode("\x1b[1;2R"), (std::vector<int>{0, 61})) << "otherwise it is shift-F3";
  // The first reply ends the waiting, so the second sequence of the same form is read as a key
  // again: 0 and 61.
  EXPECT_EQ(Decode("\x1b[3;4R\x1b[1;2R", true), (std::vector<int>{0, 61}))
      << "only the first reply is the reply";
}

TEST(KeyDecoderTest, ASequenceSplitAcrossReadsWaitsForItsRest) {
  KeyDecoder decoder;
  KeyEvent key;
  // The length of 2 leaves out the literal's closing zero byte, which would otherwise be decoded
  // as ctrl-@.
  decoder.Feed(reinterpret_cast<const uint8_t*>("\x1b["), 2);
  // With false the line is not taken as idle, so the two bytes stay; with true they would be
  // settled as an escape and a '['.
  EXPECT_FALSE(decoder.Take(key, false));
  decoder.Feed(reinterpret_cast<const uint8_t*>("6~"), 2);
  ASSERT_TRUE(decoder.Take(key, false));
  EXPECT_EQ(key.code, 0);
  EXPECT_EQ(key.second, 81);
}

}  // namespace
}  // namespace kvn
