// The console's rules, driven against the screen model in a child: field
// widths, the cursor at the screen's edges, the line editor, number entry,
// single keys, the break key, and what a pending code changes.
#include "common/console/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <type_traits>
#include <vector>

#include "common/console/screen_write.h"
#include "common/host/break_signal.h"
#include "tests/support/hand_back.h"
#include "tests/support/model_device.h"

namespace kvn {
namespace {

using test::ModelDevice;
using test::ProgramValue;
using test::RunOnDevice;
using test::RunOnModel;
using test::ScreenRows;

std::vector<std::string> Rows(std::initializer_list<const char*> rows) {
  return std::vector<std::string>(rows.begin(), rows.end());
}

TEST(ConsoleOutputTest, WidthsRightAlignAndNeverCut) {
  struct Case {
    const char* name;
    void (*write)();
    const char* shown;
  } cases[] = {
      {"text width 5", [] { PutText("abc", 5); }, "  abc"},
      {"text width 2", [] { PutText("abc", 2); }, "abc"},
      {"text width 0", [] { PutText("abc", 0); }, "abc"},
      {"text width -3", [] { PutText("abc", -3); }, "abc"},
      {"char width 3", [] { PutChar('x', 3); }, "  x"},
      {"char width 1", [] { PutChar('x', 1); }, "x"},
      {"number -5 width 4", [] { PutNumber(-5, 4); }, "  -5"},
      {"number 0 width 0", [] { PutNumber(0, 0); }, "0"},
      {"number -32768", [] { PutNumber(-32768); }, "-32768"},
      {"number 123 width 20", [] { PutNumber(123, 20); }, "                 123"},
  };
  for (const Case& c : cases) {
    ModelDevice device;
    EXPECT_EQ(RunOnModel(device, IoCheck::kChecked, c.write), -1) << c.name;
    EXPECT_EQ(device.written, c.shown) << c.name;
  }
}

TEST(ConsoleOutputTest, ACharacterInTheLastColumnMovesToTheNextRowAtOnce) {
  ModelDevice device;
  RunOnModel(device, IoCheck::kChecked, [] {
    PutText(std::string(80, 'w'));
    EndLine();
    PutText("next");
  });
  EXPECT_EQ(
      ScreenRows(device.screen),
      Rows({"wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww", "",
            "next"}));
}

TEST(ConsoleOutputTest, TheLastRowScrollsTheWindowUp) {
  ModelDevice device;
  RunOnModel(device, IoCheck::kChecked, [] {
    for (int i = 1; i <= 30; ++i) {
      PutNumber(i);
      EndLine();
    }
  });
  EXPECT_EQ(device.screen.Row(0), "7");
  EXPECT_EQ(device.screen.Row(23), "30");
  EXPECT_EQ(device.screen.Row(24), "");
  EXPECT_EQ(device.screen.cursor_row(), 24);
}

TEST(ConsoleOutputTest, ControlCodesActOnTheCursor) {
  ModelDevice device;
  RunOnModel(device, IoCheck::kChecked, [] {
    PutText("\b\bX");   // BS stops at the first column
    PutText("abc\rZ");  // CR goes back to the first column
    PutText("\nL");     // LF goes down in the same column
    PutChar(7);         // a beep, the cursor stays
    PutChar(27);        // any other code is a character
  });
  EXPECT_EQ(ScreenRows(device.screen), Rows({"Zabc", " L\x1b"}));
  EXPECT_EQ(device.screen.bells(), 1);
}

TEST(ConsoleOutputTest, ClearScreenBlanksAndGoesHome) {
  ModelDevice device;
  RunOnModel(device, IoCheck::kChecked, [] {
    PutText("old");
    EndLine();
    ClearScreen();
    PutText("new");
  });
  EXPECT_EQ(ScreenRows(device.screen), Rows({"new"}));
}

// The line editor, key by key: what is kept and what is shown.
struct EditCase {
  const char* name;
  std::vector<KeyEvent> keys;
  const char* kept;   // what InputText(255) gives
  const char* shown;  // the prompt row afterwards
};

std::vector<KeyEvent> Keys(const std::string& text) {
  std::vector<KeyEvent> keys;
  for (const char c : text) keys.push_back(KeyEvent{static_cast<uint8_t>(c), 0});
  return keys;
}

std::vector<KeyEvent> Join(std::vector<KeyEvent> a, const std::vector<KeyEvent>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LineEditorTest, KeysEditTheLine) {
  const KeyEvent kUp{0, 72};
  const EditCase cases[] = {
      {"plain", Keys("hello\r"), "hello", "?hello"},
      {"backspace", Keys("helo\bp\r"), "help", "?help"},
      {"ctrl-s erases like backspace",
       Keys("abc\x13\x13"
            "d\r"),
       "ad", "?ad"},
      {"backspace on an empty line", Keys("\b\bx\r"), "x", "?x"},
      {"escape clears the line",
       Keys("abc\x1b"
            "de\r"),
       "de", "?de"},
      {"ctrl-a clears the line", Keys("abc\x01z\r"), "z", "?z"},
      {"ctrl-z and other controls are ignored",
       Keys("a\x1a\x02\x09"
            "b\r"),
       "ab", "?ab"},
      {"an extended key and its second code are ignored", Join(Join(Keys("a"), {kUp}), Keys("b\r")),
       "ab", "?ab"},
  };
  for (const EditCase& c : cases) {
    ModelDevice device;
    ProgramValue<std::string> kept;
    for (const KeyEvent& k : c.keys) device.Press(k.code, k.second);
    RunOnModel(device, IoCheck::kChecked, [&] {
      PutChar('?');
      *kept = std::string(View(InputText(255)));
    });
    EXPECT_EQ(*kept, c.kept) << c.name;
    EXPECT_EQ(device.screen.Row(0), c.shown) << c.name;
    EXPECT_EQ(device.screen.cursor_row(), 1) << c.name << ": Enter ends the row";
  }
}

TEST(LineEditorTest, ALineHoldsAtMost126Characters) {
  ModelDevice device;
  device.Type(std::string(126, 'a') + "b\b\r");
  ProgramValue<std::string> kept;
  RunOnModel(device, IoCheck::kChecked, [&] { *kept = std::string(View(InputText(255))); });
  EXPECT_EQ(*kept, std::string(125, 'a')) << "the 127th key is dropped; backspace takes the 126th";
  EXPECT_EQ(device.screen.Row(0), std::string(80, 'a'));
  EXPECT_EQ(device.screen.Row(1), std::string(45, 'a')) << "the erased 126th is blank again";
}

TEST(LineEditorTest, BackspaceNeverGoesBackToAnEarlierRow) {
  ModelDevice device;
  device.Type(std::string(82, 'a') + "\b\b\b\b\r");
  ProgramValue<std::string> kept;
  RunOnModel(device, IoCheck::kChecked, [&] { *kept = std::string(View(InputText(255))); });
  EXPECT_EQ(*kept, std::string(78, 'a'));
  EXPECT_EQ(device.screen.Row(0), std::string(80, 'a')) << "the earlier row keeps its characters";
}

TEST(LineEditorTest, RecallKeysBringBackThePreviousLine) {
  struct Case {
    const char* name;
    std::string second_line;
    const char* kept;
  } cases[] = {
      {"ctrl-d recalls one character", "\x04\x04\r", "ab"},
      {"ctrl-f recalls the rest", "\x06\r", "abcdef"},
      {"typed characters overwrite, ctrl-f brings the rest", "XY\x06\r", "XYcdef"},
      {"nothing past the previous line", "\x06\x04\x04z\r", "abcdefz"},
      {"a cleared line can be recalled again", "abc\x1b\x06\r", "abcdef"},
  };
  for (const Case& c : cases) {
    ModelDevice device;
    device.Type("abcdef\r" + c.second_line);
    ProgramValue<std::string> kept;
    RunOnModel(device, IoCheck::kChecked, [&] {
      InputText(255);
      *kept = std::string(View(InputText(255)));
    });
    EXPECT_EQ(*kept, c.kept) << c.name;
  }
}

// The limit is the previous line's length, its CR LF included: a line as
// long as that recalls nothing more, although the buffer still holds an
// older line's characters right behind it.
TEST(LineEditorTest, RecallStopsAtTheLimitThoughOlderCharactersFollow) {
  ModelDevice device;
  device.Type("abcdefghijkl\rabcdef\rXXXXXXXX\x04\x06\r");
  ProgramValue<std::string> kept;
  RunOnModel(device, IoCheck::kChecked, [&] {
    InputText(255);
    InputText(255);
    *kept = std::string(View(InputText(255)));
  });
  EXPECT_EQ(*kept, "XXXXXXXX");
}

TEST(LineEditorTest, RecallStopsAtTheShorterLastLine) {
  ModelDevice device;
  device.Type("abcdefgh\rxy\r\x06\r");
  ProgramValue<std::string> kept;
  RunOnModel(device, IoCheck::kChecked, [&] {
    InputText(255);
    InputText(255);
    *kept = std::string(View(InputText(255)));
  });
  EXPECT_EQ(*kept, "xy");
}

TEST(InputTest, InputTextKeepsAtMostItsCapacity) {
  ModelDevice device;
  device.Type("bx\r\rnext\r");
  ProgramValue<std::vector<std::string>> texts;
  RunOnModel(device, IoCheck::kChecked, [&] {
    texts->push_back(std::string(View(InputText(1))));
    texts->push_back(std::string(View(InputText(1))));
    texts->push_back(std::string(View(InputText(2))));
  });
  EXPECT_EQ(*texts, (std::vector<std::string>{"b", "", "ne"}));
}

TEST(InputTest, InputNumberAcceptsTheGameForms) {
  struct Case {
    const char* typed;
    int16_t value;
  } cases[] = {
      {"70000", 4464},
      {"40000", -25536},
      {"+7", 7},
      {"-0", 0},
      {"$1F", 31},
      {"$FFFF", -1},
      {"-$10", -16},
      {"$ffffffff", -1},
      {"2147483647", -1},
      {"  12 34", 12},
      {"0042", 42},
      {"-32768", -32768},
      {"65537", 1},
      {"$7fff", 32767},
      {"000000000000000000000000000000001", 0},  // 33 characters: the last is dropped
  };
  for (const Case& c : cases) {
    ModelDevice device;
    device.Type(std::string(c.typed) + "\r");
    ProgramValue<int16_t> value(99);
    const int exit_code = RunOnModel(device, IoCheck::kChecked, [&] { *value = InputNumber(); });
    EXPECT_EQ(exit_code, -1) << c.typed;
    EXPECT_EQ(*value, c.value) << c.typed;
  }
}

TEST(InputTest, InputNumberRefusesOtherFormsWith106) {
  const char* refused[] = {"+",          "-",           "$",          "-$", "12abc", "1.5",
                           "2147483648", "-2147483648", "$100000000", "x",  "1-",    "$G"};
  for (const char* typed : refused) {
    ModelDevice device;
    device.Type(std::string(typed) + "\r");
    const int exit_code = RunOnModel(device, IoCheck::kChecked, [] { InputNumber(); });
    EXPECT_EQ(exit_code, kInvalidNumericFormat) << typed;
    EXPECT_NE(device.written.find("Runtime error 106 at "), std::string::npos) << typed;
  }
  ModelDevice device;
  device.Type("12abc\r");
  ProgramValue<int16_t> value(99);
  ProgramValue<ResultCode> pending;
  RunOnModel(device, IoCheck::kUnchecked, [&] {
    *value = InputNumber();
    *pending = PendingIoResult;
  });
  EXPECT_EQ(*value, 0);
  EXPECT_EQ(*pending, kInvalidNumericFormat);
}

TEST(InputTest, InputNumberWaitsThroughEmptyLines) {
  ModelDevice device;
  device.Type("\r   \r7 8\r9\r");
  ProgramValue<int16_t> first, second;
  RunOnModel(device, IoCheck::kChecked, [&] {
    PutText("N? ");
    *first = InputNumber();
    *second = InputNumber();
  });
  EXPECT_EQ(*first, 7);
  EXPECT_EQ(*second, 9) << "the 8 went with the rest of its line";
  EXPECT_EQ(ScreenRows(device.screen), Rows({"N?", "", "7 8", "9"}));
}

TEST(KeyTest, AnExtendedKeyGivesZeroThenItsScanCode) {
  ModelDevice device;
  device.Press(0, 80);
  device.Type("a");
  ProgramValue<std::vector<int>> codes;
  ProgramValue<bool> waiting_between(false);
  RunOnModel(device, IoCheck::kChecked, [&] {
    codes->push_back(GetKey());
    *waiting_between = KeyWaiting();
    codes->push_back(GetKey());
    codes->push_back(GetKey());
  });
  EXPECT_EQ(*codes, (std::vector<int>{0, 80, 'a'}));
  EXPECT_TRUE(*waiting_between);
}

TEST(KeyTest, PauseIfKeyHaltsUntilASecondKey) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> keys;
    size_t keys_left;
  } cases[] = {
      {"no key: no halt", {}, 0},
      {"a key halts, the next continues", {{'a', 0}, {'b', 0}, {'c', 0}}, 1},
      {"an extended key is its own second key", {{0, 80}, {'c', 0}}, 1},
  };
  for (const Case& c : cases) {
    ModelDevice device;
    for (const KeyEvent& k : c.keys) device.Press(k.code, k.second);
    const int exit_code = RunOnModel(device, IoCheck::kChecked, [] { PauseIfKey(); });
    EXPECT_EQ(exit_code, -1) << c.name;
    EXPECT_EQ(device.KeysLeft(), c.keys_left) << c.name;
  }
}

TEST(BreakKeyTest, AtAPromptItEndsTheLineAndTheProgramWith255) {
  ModelDevice device;
  device.Type("abc");
  device.PressBreak();
  device.Type("typed ahead\r");
  const int exit_code = RunOnModel(device, IoCheck::kChecked, [] {
    PutText("Country number? ");
    InputNumber();
  });
  EXPECT_EQ(exit_code, 255);
  EXPECT_EQ(ScreenRows(device.screen), Rows({"Country number? abc^C"}));
  EXPECT_EQ(device.screen.cursor_row(), 1);
  EXPECT_EQ(device.KeysLeft(), 0u) << "the type-ahead is discarded";
  EXPECT_EQ(device.written.find("Runtime error"), std::string::npos);
  EXPECT_EQ(device.shutdowns, 1);
}

TEST(BreakKeyTest, ItIsActedOnAfterTheNextWrite) {
  ModelDevice device;
  const int exit_code = RunOnModel(device, IoCheck::kUnchecked, [] {
    RequestBreak();
    ClearScreen();    // no check here
    PutText("work");  // checked after the write
    PutText("never");
  });
  EXPECT_EQ(exit_code, 255);
  EXPECT_EQ(device.written, "work^C\r\n");
}

TEST(BreakKeyTest, APendingCodeStopsOutputAndTheBreakCheck) {
  ModelDevice device;
  const int exit_code = RunOnModel(device, IoCheck::kUnchecked, [] {
    PutText("before");
    FailIo(kFileNotFound, CallSite::current());
    RequestBreak();
    PutText("after");
    EndLine();
    PutNumber(5);
    ClearBreak();
  });
  EXPECT_EQ(exit_code, -1);
  EXPECT_EQ(device.written, "before");
}

// The lines of one message record, as the listing writes them.
void WriteRecordLines() {
  PutChar('#');
  PutNumber(12);
  PutChar(' ');
  PutNumber(-1, 20);
  EndLine();
  PutText("--> ");
  PutText("text");
  PutText(" <--");
  EndLine();
}

TEST(OutputGroupTest, ItsOperationsReachTheDeviceAsOneWriteWithTheSameBytes) {
  ModelDevice alone;
  RunOnModel(alone, IoCheck::kChecked, WriteRecordLines);
  ModelDevice grouped;
  ProgramValue<int> writes_while_open(-1);
  RunOnModel(grouped, IoCheck::kChecked, [&] {
    PutText("before");
    {
      OutputGroup group;
      WriteRecordLines();
      {
        OutputGroup inner;  // shown with the outer group
        PutText("nested");
      }
      *writes_while_open = grouped.writes;
    }
    PutText("after");
  });
  EXPECT_EQ(alone.writes, 9);
  EXPECT_EQ(*writes_while_open, 1) << "only the write before the group";
  EXPECT_EQ(grouped.written, "before" + alone.written + "nested" + "after");
  EXPECT_EQ(grouped.writes, 3);
}

TEST(OutputGroupTest, TheBreakKeyIsActedOnWhenTheGroupEnds) {
  ModelDevice device;
  const int exit_code = RunOnModel(device, IoCheck::kUnchecked, [] {
    RequestBreak();
    {
      OutputGroup group;
      PutText("#1");
      EndLine();
      PutText("--> text <--");
    }
    PutText("never");
  });
  EXPECT_EQ(exit_code, 255);
  EXPECT_EQ(device.written, "#1\r\n--> text <--^C\r\n");
}

TEST(OutputGroupTest, NothingIsHeldBackFromAKeyWaitOrTheErrorReport) {
  ModelDevice device;
  device.Press('k');
  ProgramValue<std::string> shown_after_key;
  ProgramValue<int> line(0);
  const int exit_code = RunOnModel(device, IoCheck::kChecked, [&] {
    OutputGroup group;
    PutText("Press a key ");
    GetKey();
    *shown_after_key = device.written;
    PutText("then");
    *line = __LINE__ + 1;
    FailIo(kFileNotFound, CallSite::current());
  });
  EXPECT_EQ(*shown_after_key, "Press a key ");
  EXPECT_EQ(exit_code, 2);
  char expected[80];
  std::snprintf(expected, sizeof expected, "Press a key thenRuntime error 002 at FFFF:%04X.\r\n",
                *line);
  EXPECT_EQ(device.written, expected);
}

// A device on the screen model whose bytes take a real device's way
// (EncodeScreenBytes, one byte per code) to a terminal that stops reading
// during write number `stall_write`, after `stall_at` bytes of it; the
// break key is pressed then, which gives the stalled transfer up. What
// reached the terminal is handed back from the program's process.
class StallingDevice final : public ConsoleDevice, public test::HandedBack {
 public:
  StallingDevice(int stall_write, size_t stall_at)
      : stall_write_(stall_write), stall_at_(stall_at) {}
  std::string shown;  // every byte that reached the terminal, in order

  void SaveState(test::StateOut& out) const override { out.Put(shown); }
  void LoadState(test::StateIn& in) override { in.Take(shown); }

  void Write(const uint8_t* bytes, size_t count) override {
    ++writes_;
    int column = 0;
    const int quick_end = 0;  // every code through encode
    EncodeScreenBytes(
        bytes, count, column, quick_end,
        [](uint8_t code, char* out) {
          out[0] = static_cast<char>(code);
          return size_t{1};
        },
        [this](const char* data, size_t length, bool last_words) {
          size_t taken = length;
          if (writes_ == stall_write_ && !last_words && !stalled_) {
            stalled_ = true;
            taken = std::min(length, stall_at_);
            RequestBreak();
          }
          shown.append(data, taken);
          return ScreenWriteEnd{taken, taken < length};
        });
  }
  void Clear() override {}
  bool ReadKey(KeyEvent&, int) override { return false; }
  bool AtRowStart() const override { return shown.empty() || shown.back() == '\n'; }
  void DiscardTypeAhead() override {}
  size_t ReadInputBytes(uint8_t*, size_t) override { return 0; }
  void Shutdown() override {}

 private:
  int writes_ = 0;
  int stall_write_;
  size_t stall_at_;
  bool stalled_ = false;
};

// A listing's loop: records of two rows each, gathered in one group with a
// group of their own each, and a look for a key after each.
std::string ListingRows(int records) {
  std::string rows;
  for (int n = 1; n <= records; ++n) {
    rows += "#" + std::to_string(n) + "                   " + std::to_string(n % 7) + "\r\n";
    rows += "--> Message number " + std::to_string(n) + " <--\r\n";
  }
  return rows;
}

void ShowListing(int records) {
  OutputGroup all;
  for (int n = 1; n <= records; ++n) {
    {
      OutputGroup record;
      PutChar('#');
      PutNumber(n);
      PutNumber(n % 7, 20);
      EndLine();
      PutText("--> Message number ");
      PutNumber(n);
      PutText(" <--");
      EndLine();
    }
    PauseIfKey();
  }
}

// The break key cuts a write of gathered records where the terminal
// stopped: the rows shown are the listing's own, whole and in order, up to
// the one the cut fell in (which is ended), then "^C" on a row of its own.
// Never a row's head run on by a later record's tail, and no whole row
// before the cut is lost.
TEST(OutputGroupTest, TheBreakKeyDuringAStalledWriteLeavesOnlyWholeRows) {
  const std::string all = ListingRows(2000);
  struct Case {
    const char* name;
    int stall_write;
    size_t stall_at;
  } cases[] = {
      {"at the first byte", 1, 0},
      {"inside a record's first row", 1, 1000},
      {"inside a record's second row", 2, 1500},
      {"in the third write", 3, 2222},
      {"near a write's end", 2, 4090},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StallingDevice device(c.stall_write, c.stall_at);
    EXPECT_EQ(RunOnDevice(device, IoCheck::kChecked, [] { ShowListing(2000); }), 255);
    ASSERT_TRUE(device.shown.ends_with("^C\r\n"));
    const std::string rows = device.shown.substr(0, device.shown.size() - 4);
    EXPECT_TRUE(rows.empty() || rows.ends_with("\r\n")) << "the cut row is ended";
    EXPECT_TRUE(all.starts_with(rows))
        << "shown:\n"
        << rows.substr(rows.size() - std::min<size_t>(300, rows.size()));
    // Each write before it ended at a record's end, less than a record
    // (some 50 bytes here) short of the group's 4 KiB.
    EXPECT_GE(rows.size(), (4096 - 64) * static_cast<size_t>(c.stall_write - 1) + c.stall_at)
        << "the rows before the cut are shown";
    EXPECT_LT(rows.size(), all.size());
  }
}

// A group's end may end the program, yet it never throws: no caller has to
// be ready for an exception out of a destructor.
static_assert(std::is_nothrow_destructible_v<OutputGroup>);

// While a deferral lives the break key does not end the program: its flag
// stays set for the work to look at, and the key is acted on when the
// deferral ends, if a write was made after it, or else at the next write.
TEST(DeferredBreakTest, TheBreakKeyWaitsForTheDeferralToEnd) {
  struct Case {
    const char* name;
    bool write_after_the_key;  // inside the deferral
    const char* written;
  } cases[] = {
      {"a write after the key", true, ".done^C\r\n"},
      {"no write after the key", false, ".!^C\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelDevice device;
    ProgramValue<bool> still_set(false);
    const int exit_code = RunOnModel(device, IoCheck::kUnchecked, [&] {
      {
        DeferredBreak deferred;
        PutChar('.');
        RequestBreak();
        if (c.write_after_the_key) {
          OutputGroup line;
          PutText("done");
        }
        *still_set = BreakRequested();
      }
      PutChar('!');
      PutText("never");
    });
    EXPECT_EQ(exit_code, 255);
    EXPECT_TRUE(*still_set) << "the flag stays set for the work";
    EXPECT_EQ(device.written, c.written);
  }
}

static_assert(std::is_nothrow_destructible_v<DeferredBreak>);

// The report inside a group shows what the group gathered first, and ends
// the program there: the group's end never comes.
TEST(OutputGroupTest, AProgramThatEndsInsideAGroupShowsWhatItGatheredAndEndsThere) {
  ModelDevice device;
  ProgramValue<bool> went_on(false);
  const int exit_code = RunOnModel(device, IoCheck::kChecked, [&] {
    {
      OutputGroup group;
      PutText("gathered");
      FailIo(kFileNotFound, CallSite::current());
    }
    *went_on = true;
  });
  EXPECT_EQ(exit_code, 2);
  EXPECT_EQ(device.written.substr(0, 22), "gatheredRuntime error ");
  EXPECT_EQ(device.writes, 2) << "what was gathered, then the report";
  EXPECT_FALSE(*went_on);
}

TEST(OutputGroupTest, APendingCodeSkipsItsOperationsAndTheBreakCheck) {
  ModelDevice device;
  const int exit_code = RunOnModel(device, IoCheck::kUnchecked, [] {
    FailIo(kFileNotFound, CallSite::current());
    RequestBreak();
    {
      OutputGroup group;
      PutText("skipped");
    }
    ClearBreak();
  });
  EXPECT_EQ(exit_code, -1);
  EXPECT_EQ(device.written, "");
}

TEST(PendingCodeTest, InputReadsNothingWhileACodeIsPending) {
  ModelDevice device;
  device.Type("12\rtext\r");
  ProgramValue<int16_t> number(5);
  ProgramValue<std::string> text("x");
  ProgramValue<ResultCode> pending;
  RunOnModel(device, IoCheck::kUnchecked, [&] {
    FailIo(kAccessDenied, CallSite::current());
    *number = InputNumber();
    *text = std::string(View(InputText(10)));
    *pending = PendingIoResult;
  });
  EXPECT_EQ(*number, 0);
  EXPECT_EQ(*text, "");
  EXPECT_EQ(device.KeysLeft(), 8u);
  EXPECT_EQ(*pending, kAccessDenied);
}

TEST(ErrorReportTest, ACheckedFailureEndsWithTheReportAndItsCode) {
  ModelDevice device;
  ProgramValue<int> line(0);
  const int exit_code = RunOnModel(device, IoCheck::kChecked, [&] {
    PutText("working");
    *line = __LINE__ + 1;
    FailIo(kFileNotFound, CallSite::current());
    PutText("never");
  });
  EXPECT_EQ(exit_code, 2);
  char expected[64];
  std::snprintf(expected, sizeof expected, "workingRuntime error 002 at FFFF:%04X.\r\n", *line);
  EXPECT_EQ(device.written, expected) << "this test file has no number of its own";
  EXPECT_EQ(device.shutdowns, 1) << "the terminal is given back before the report";
}

}  // namespace
}  // namespace kvn
