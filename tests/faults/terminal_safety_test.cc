// No byte of the game's data reaches the terminal as a control sequence:
// names, aliases and country names holding every byte value 0 to 255 are
// listed, shown in the country editor and typed in again; component names,
// message texts and log lines holding every value are shown by their
// screens. What the editor writes to the pseudo-terminal is then read byte
// by byte: its own two sequences (the position request, once, before any
// other output, and the clearing), and otherwise only UTF-8 glyphs and the
// four control codes the console acts on (7, 8, 10 and 13). No C0 or C1
// control, no DEL, no escape.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/console/cp437.h"
#include "common/records/field_codec.h"
#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"
#include "tests/support/editor_run.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::EditorRun;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// The first thing in `raw` that is neither one of the console's own
// sequences nor a glyph or one of the four control codes; "" when none.
std::string FirstForbidden(const std::string& raw) {
  static const std::string kBlinkOff = "\x1b[25m";
  static const std::string kPositionRequest = "\x1b[6n";
  static const std::string kClear = "\x1b[H\x1b[2J";
  // At the start only: blinking off, then perhaps the position request.
  size_t at = 0;
  if (raw.compare(at, kBlinkOff.size(), kBlinkOff) == 0) at += kBlinkOff.size();
  if (raw.compare(at, kPositionRequest.size(), kPositionRequest) == 0) {
    at += kPositionRequest.size();
  }
  while (at < raw.size()) {
    const auto byte = static_cast<uint8_t>(raw[at]);
    if (raw.compare(at, kClear.size(), kClear) == 0) {
      at += kClear.size();
      continue;
    }
    auto where = [&] { return " at byte " + std::to_string(at); };
    if (byte < 0x20) {
      if (byte != 7 && byte != 8 && byte != 10 && byte != 13) {
        return "control byte " + std::to_string(byte) + where();
      }
      ++at;
      continue;
    }
    if (byte < 0x80) {
      if (byte == 0x7F) return "DEL" + where();
      ++at;
      continue;
    }
    // A strict UTF-8 sequence: its length, no overlong form, no surrogate.
    int length = 0;
    char32_t code = 0;
    if ((byte & 0xE0) == 0xC0) {
      length = 2;
      code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
      code = byte & 0x07;
    } else {
      return "a byte that starts no UTF-8 sequence" + where();
    }
    if (at + length > raw.size()) return "a cut UTF-8 sequence" + where();
    for (int i = 1; i < length; ++i) {
      const auto next = static_cast<uint8_t>(raw[at + i]);
      if ((next & 0xC0) != 0x80) return "a broken UTF-8 sequence" + where();
      code = (code << 6) | (next & 0x3F);
    }
    static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return "an invalid UTF-8 sequence" + where();
    }
    if (code >= 0x80 && code <= 0x9F) return "C1 control " + std::to_string(code) + where();
    at += length;
  }
  return "";
}

// Every byte value in turn, from `first`, `count` of them.
std::string Values(int first, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>((first + i) & 0xFF));
  return bytes;
}

template <int N>
void Fill(ShortString<N>& field, const std::string& bytes) {
  field.length = static_cast<uint8_t>(bytes.size());
  std::memcpy(field.chars, bytes.data(), bytes.size());
}

// How the terminal types byte `b`: as itself below 128, as the UTF-8 form
// of its glyph above.
std::string Typed(uint8_t b) {
  char out[4];
  const size_t n = AppendGlyphUtf8(b, out);
  return b < 0x80 ? std::string(1, static_cast<char>(b)) : std::string(out, n);
}

TEST(TerminalSafetyTest, EveryByteOfTheDataArrivesAsAGlyphOrOneOfTheFourControls) {
  TempDir dir;
  // Three countries whose three names and seventeen shown component names
  // run through all 256 values (575 bytes a country).
  int next = 0;
  std::vector<PlayerRecord> countries;
  for (int c = 0; c < 3; ++c) {
    PlayerRecord country =
        sample::MakePlayer({"", "", "", 1, 2, 3, 4, 5, 6}, static_cast<uint8_t>(c));
    for (ShortString<50>* name : {&country.RealName, &country.Alias, &country.CountryName}) {
      Fill(*name, Values(next, 50));
      next += 50;
    }
    for (int k = 1; k <= 17; ++k) {
      Fill(Slot(country, k).Name, Values(next, 25));
      next += 25;
      Slot(country, k).Researched = 1;
    }
    countries.push_back(country);
  }
  ASSERT_EQ(sample::WritePlayerFile(countries), 0);
  std::vector<MessageRecord> messages;
  for (int m = 0; m < 4; ++m) {
    MessageRecord message = sample::MakeMessage(1, 2, "");
    Fill(message.Text, Values(m * 74, 74));
    messages.push_back(message);
  }
  ASSERT_EQ(sample::WriteMailFile(messages), 0);
  ASSERT_EQ(sample::WriteSpyFile(std::vector<SpyRecord>{sample::MakeSpy(1, 2, 3)}), 0);
  ASSERT_EQ(sample::WriteConfiguration("GAME.LOG"), 0);
  // A log of every byte, in lines of 16 ended by CR LF, the 1Ah inside one.
  std::string log;
  for (int line = 0; line < 16; ++line) log += Values(line * 16, 16) + "\r\n";
  WriteBytes("GAME.LOG", log);

  // The bytes that can be typed (32 to 255; 127 is what the terminal's
  // Backspace key sends), as a new real name.
  std::string typed;
  std::string stored;
  for (int b = 32; b < 256 && stored.size() < 50; b += 5) {
    if (b == 127) continue;
    typed += Typed(static_cast<uint8_t>(b));
    stored.push_back(static_cast<char>(b));
  }

  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  for (const char* list : {"a", "e"}) {
    run.Line(list);
    ASSERT_TRUE(run.Await("END OF LIST")) << list;
    run.Type(" ");
    ASSERT_TRUE(run.AwaitMenu());
  }
  for (int c = 1; c <= 3; ++c) {
    SCOPED_TRACE("country " + std::to_string(c));
    run.Line("b");
    ASSERT_TRUE(run.Await("Country number? "));
    run.Line(std::to_string(c));
    ASSERT_TRUE(run.Await("Edit which? "));
    if (c == 1) {
      run.Line("1");
      ASSERT_TRUE(run.Await("New Real Name? "));
      run.Line(typed);
      ASSERT_TRUE(run.Await("Edit which? "));
    }
    run.Line("10");
    ASSERT_TRUE(run.Await("Which? "));
    run.Line("0");
    ASSERT_TRUE(run.Await("Edit which? "));
    run.Line("0");
    ASSERT_TRUE(run.AwaitMenu());
  }
  for (int m = 1; m <= 4; ++m) {
    run.Line("f");
    ASSERT_TRUE(run.Await("Which record (-1 = ADD ONE)? "));
    run.Line(std::to_string(m));
    ASSERT_TRUE(run.Await("From country #? "));
    run.Line("1");
    ASSERT_TRUE(run.Await("To country #? "));
    run.Line("2");
    ASSERT_TRUE(run.Await("\r\n>"));
    run.Line(m == 1 ? typed : "");
    ASSERT_TRUE(run.AwaitMenu());
  }
  run.Line("h");
  ASSERT_TRUE(run.AwaitMenu());
  EXPECT_EQ(run.Exit(), 0);

  EXPECT_EQ(FirstForbidden(run.Raw()), "");
  // The typed bytes were kept as the bytes they stand for.
  const std::string players = ReadBytes("KVNPLAY.DAT");
  PlayerRecord first;
  std::memcpy(&first, players.data(), sizeof first);
  EXPECT_EQ(std::string(View(first.RealName)), stored);
  const std::string mail = ReadBytes("KVNMAIL.DAT");
  MessageRecord message;
  std::memcpy(&message, mail.data(), sizeof message);
  EXPECT_EQ(std::string(View(message.Text)), stored.substr(0, 74));
}

TEST(TerminalSafetyTest, TheCheckCatchesWhatMustNotReachTheTerminal) {
  EXPECT_EQ(FirstForbidden("\x1b[25m\x1b[6nplain \xe2\x98\xba \a\b\r\n\x1b[H\x1b[2Jmore"), "");
  EXPECT_EQ(FirstForbidden("\x1b[25m\x1b[H\x1b[2Jmore"), "");
  const char* const bad[] = {"a\x1b[31m", "a\x1b[6n", "a\x1b[25m",    "\x01",     "\x7f",
                             "\xc2\x85",  "\xc0\xaf", "\xed\xa0\x80", "\xe2\x98", "\x9b"};
  for (const char* b : bad) EXPECT_NE(FirstForbidden(b), "") << b;
}

}  // namespace
}  // namespace kvn
