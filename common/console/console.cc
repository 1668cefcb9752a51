#include "common/console/console.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "common/console/console_input.h"
#include "common/console/source_ids.h"
#include "common/console/standard_console.h"
#include "common/files/text_file.h"
#include "common/files/transfer_break.h"
#include "common/host/break_signal.h"

namespace kvn {
namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

struct Console {
  ConsoleDevice* device = nullptr;
  uint8_t pending_second = 0;  // second code of an extended key, 0 when none
  bool have_peeked = false;    // KeyWaiting took a key from the device
  KeyEvent peeked;
  ConsoleInput input;
  // The open output group: its depth, whether one of its operations was
  // carried out, and the bytes it gathered so far, of which the first
  // `gathered_whole` end with a whole unit: a write operation made in the
  // outermost group, or a group inside it (a listing's record).
  int group_depth = 0;
  bool group_wrote = false;
  size_t gathered_length = 0;
  size_t gathered_whole = 0;
  // The break key cut what the group showed: nothing more of it is shown.
  bool group_cut = false;
  uint8_t gathered[OutputGroup::kOutputGroupBytes];
  // The open deferrals of the break key, and whether a write operation was
  // carried out in one while the key was pressed.
  int deferral_depth = 0;
  bool break_deferred = false;
};

Console console;

// Shows the first `length` bytes that the open output group gathered and
// keeps the rest, which holds no whole unit then.
void ShowFirstGathered(size_t length) {
  console.gathered_whole = 0;
  if (length == 0) return;
  const size_t kept = console.gathered_length - length;
  console.device->Write(console.gathered, length);
  std::memmove(console.gathered, console.gathered + length, kept);
  console.gathered_length = kept;
}

// Shows what the open output group gathered so far. Once the break key is
// pressed only its whole units are shown, and what follows them is
// dropped, as is the rest of the group when the key cut the write short
// (the device then ends its row): every row the operator sees is one that
// the program wrote whole, up to the break key's echo.
void ShowGathered() {
  const bool pressed = BreakRequested();
  ShowFirstGathered(pressed ? console.gathered_whole : console.gathered_length);
  if (pressed || BreakRequested()) {
    console.gathered_length = 0;
    console.group_cut = true;
  }
}

// Hands the bytes of a write operation to the device, or to the open group.
void ShowBytes(const uint8_t* bytes, size_t length) {
  if (console.group_depth == 0) {
    console.device->Write(bytes, length);
    return;
  }
  if (console.group_cut && BreakRequested()) return;
  if (console.gathered_length + length > sizeof console.gathered) {
    // The whole units go; the unit being gathered stays, unless it alone
    // fills the buffer.
    if (!BreakRequested()) ShowFirstGathered(console.gathered_whole);
    if (!BreakRequested() && console.gathered_length + length > sizeof console.gathered) {
      ShowFirstGathered(console.gathered_length);
    }
    if (BreakRequested()) {
      ShowGathered();
      return;
    }
  }
  if (length > sizeof console.gathered) {
    console.device->Write(bytes, length);
    return;
  }
  std::memcpy(console.gathered + console.gathered_length, bytes, length);
  console.gathered_length += length;
}

[[noreturn]] void ExitProcess(int exit_code) { std::exit(exit_code); }

void ExamineBreak() {
  if (!BreakRequested()) return;
  if (console.deferral_depth > 0) {
    console.break_deferred = true;
    return;
  }
  ShowGathered();
  ClearBreak();
  console.group_cut = false;
  console.have_peeked = false;
  console.pending_second = 0;
  console.device->DiscardTypeAhead();
  console.device->PrepareToEnd();
  static const uint8_t kBreakEcho[] = {'^', 'C', kCr, kLf};
  console.device->Write(kBreakEcho, sizeof kBreakEcho);
  EndProgram(255);
}

// Gathers the bytes of one write operation, so that they reach the device
// in one piece however they were built; Finish shows them and examines the
// break flag (inside an output group, the group does both when it ends).
// While a code is pending the operation is skipped whole.
class WriteOperation {
 public:
  WriteOperation() : skipped_(PendingIoResult != 0) {}
  bool skipped() const { return skipped_; }
  void Add(uint8_t b) {
    if (length_ == sizeof bytes_) Flush();
    bytes_[length_++] = b;
  }
  void AddText(std::string_view text) {
    while (!text.empty()) {
      if (length_ == sizeof bytes_) Flush();
      const size_t n = std::min(text.size(), sizeof bytes_ - length_);
      std::memcpy(bytes_ + length_, text.data(), n);
      length_ += n;
      text.remove_prefix(n);
    }
  }
  void AddPadding(int16_t width, size_t item_length) {
    size_t spaces = width > 0 && item_length < static_cast<size_t>(width)
                        ? static_cast<size_t>(width) - item_length
                        : 0;
    while (spaces > 0) {
      if (length_ == sizeof bytes_) Flush();
      const size_t n = std::min(spaces, sizeof bytes_ - length_);
      std::memset(bytes_ + length_, ' ', n);
      length_ += n;
      spaces -= n;
    }
  }
  void Finish() {
    Flush();
    if (console.group_depth > 0) {
      console.group_wrote = true;
      if (console.group_depth == 1) console.gathered_whole = console.gathered_length;
      return;
    }
    ExamineBreak();
  }

 private:
  void Flush() {
    if (length_ > 0) ShowBytes(bytes_, length_);
    length_ = 0;
  }
  bool skipped_;
  size_t length_ = 0;
  uint8_t bytes_[512];
};

void ReportFailure(ResultCode code, const CallSite& where) { RunErrorReport(code, where); }

bool TakeDeviceKey(KeyEvent& key, int timeout_ms) {
  if (console.have_peeked) {
    console.have_peeked = false;
    key = console.peeked;
    return true;
  }
  return console.device->ReadKey(key, timeout_ms);
}

// The line editor: reads one line into the input buffer.
void ReadConsoleLine() {
  LineEditor editor;
  StartLine(console.input, editor);
  for (;;) {
    console.pending_second = 0;
    const uint8_t key = GetKey();
    Echo echo;
    const bool done = FeedLineKey(console.input, editor, key, echo);
    if (echo.length > 0) {
      ShowGathered();
      console.device->Write(echo.bytes, echo.length);
    }
    if (done) return;
  }
}

uint8_t NextInputByte() {
  if (console.input.position >= console.input.end) ReadConsoleLine();
  return console.input.buffer[console.input.position];
}

void DiscardRestOfLine() { console.input.position = console.input.end; }

// Standard input read as a text file: a key that KeyWaiting took already
// comes first, then whatever the device holds.
int64_t ReadStandardInput(uint8_t* buffer, size_t count) {
  if (count == 0) return 0;
  if (console.have_peeked) {
    console.have_peeked = false;
    if (console.peeked.code != 0) {
      buffer[0] = console.peeked.code;
      return 1;
    }
  }
  return static_cast<int64_t>(console.device->ReadInputBytes(buffer, count));
}

}  // namespace

void StartConsoleOn(ConsoleDevice& device) {
  PendingIoResult = 0;
  console.device = &device;
  console.pending_second = 0;
  console.have_peeked = false;
  console.input = ConsoleInput{};
  SetIoFailureHook(ReportFailure);
  // The file layer's long reads examine the break flag between transfers.
  SetBreakEnd(ExamineBreak);
  SetStandardInputReader(ReadStandardInput);
  WatchBreakKey();
}

void StartConsole() {
  // The break key's handler comes before raw mode: a Ctrl-C in the first
  // moments of the program must set the flag, not end the program by its
  // signal with the terminal left raw.
  WatchBreakKey();
  StartConsoleOn(OpenStandardConsole());
}

void ClearScreen() {
  ShowGathered();
  console.device->Clear();
}

void PutText(std::string_view text, int16_t width, CallSite) {
  WriteOperation op;
  if (op.skipped()) return;
  op.AddPadding(width, text.size());
  op.AddText(text);
  op.Finish();
}

void PutChar(uint8_t ch, int16_t width, CallSite) {
  WriteOperation op;
  if (op.skipped()) return;
  op.AddPadding(width, 1);
  op.Add(ch);
  op.Finish();
}

void PutNumber(int32_t value, int16_t width, CallSite) {
  WriteOperation op;
  if (op.skipped()) return;
  char digits[16];
  // Decimal, a "-" before a negative value, no "+" and no leading zeros.
  const size_t length =
      static_cast<size_t>(std::to_chars(digits, std::end(digits), value).ptr - digits);
  op.AddPadding(width, length);
  op.AddText(std::string_view(digits, length));
  op.Finish();
}

void EndLine(CallSite) {
  WriteOperation op;
  if (op.skipped()) return;
  op.Add(kCr);
  op.Add(kLf);
  op.Finish();
}

LineText InputText(int capacity, CallSite) {
  LineText text;
  text.length = 0;
  if (PendingIoResult != 0) return text;
  if (capacity < 1) capacity = 1;
  if (capacity > 255) capacity = 255;
  for (;;) {
    const uint8_t b = NextInputByte();
    if (b == kCr || text.length == capacity) break;
    text.chars[text.length++] = b;
    ++console.input.position;
  }
  DiscardRestOfLine();
  return text;
}

int16_t InputNumber(CallSite where) {
  if (PendingIoResult != 0) return 0;
  while (NextInputByte() <= 32) ++console.input.position;
  // Only the first 32 bytes of the item count.
  uint8_t item[32];
  size_t length = 0;
  while (console.input.position < console.input.end &&
         console.input.buffer[console.input.position] > 32) {
    if (length < sizeof item) item[length++] = console.input.buffer[console.input.position];
    ++console.input.position;
  }
  DiscardRestOfLine();
  int32_t value = 0;
  if (!ParseNumberItem(item, length, value)) {
    FailIo(kInvalidNumericFormat, where);
    return 0;
  }
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF));
}

bool KeyWaiting() {
  if (console.pending_second != 0 || console.have_peeked || BreakRequested()) return true;
  if (console.device->ReadKey(console.peeked, 0)) console.have_peeked = true;
  return console.have_peeked || BreakRequested();
}

uint8_t GetKey() {
  ShowGathered();  // the operator sees everything before a key is awaited
  uint8_t code = 0;
  if (console.pending_second != 0) {
    code = console.pending_second;
    console.pending_second = 0;
  } else {
    KeyEvent key;
    for (;;) {
      if (BreakRequested()) {
        code = 3;
        break;
      }
      if (TakeDeviceKey(key, -1)) {
        code = key.code;
        if (code == 0) console.pending_second = key.second;
        break;
      }
    }
  }
  ExamineBreak();
  return code;
}

uint8_t WaitForKey() {
  ShowGathered();
  while (!KeyWaiting()) {
    if (console.device->ReadPromptKey(console.peeked)) console.have_peeked = true;
  }
  return GetKey();
}

void PauseIfKey() {
  if (!KeyWaiting()) return;
  GetKey();
  WaitForKey();
}

OutputGroup::OutputGroup() {
  if (console.group_depth++ == 0) console.group_wrote = false;
}

OutputGroup::~OutputGroup() {
  if (--console.group_depth > 0) {
    if (console.group_depth == 1) console.gathered_whole = console.gathered_length;
    return;
  }
  ShowGathered();
  // The break flag is acted on as after the group's last write.
  if (console.group_wrote) ExamineBreak();
  console.group_wrote = false;
}

DeferredBreak::DeferredBreak() { ++console.deferral_depth; }

DeferredBreak::~DeferredBreak() {
  if (--console.deferral_depth > 0 || !console.break_deferred) return;
  console.break_deferred = false;
  ExamineBreak();
}

void ExamineBreakKey() { ExamineBreak(); }

bool ConsoleScreenSize(int& columns, int& rows) {
  return console.device != nullptr && console.device->ScreenSize(columns, rows);
}

void EndScreenForReport() {
  ShowGathered();
  console.device->PrepareToEnd();
  // Straight to the device: the write operations are skipped once a code
  // is pending, and this line end is needed most just then.
  static const uint8_t kLineEnd[] = {kCr, kLf};
  if (!console.device->AtRowStart()) console.device->Write(kLineEnd, sizeof kLineEnd);
  console.device->Shutdown();
}

// The break key stops being watched here in that nothing acts on its flag
// any more; its handler stays in force until the process has ended. With
// SIGINT at its default action, a Ctrl-C just before the terminal is given
// back would leave it raw, and one just after would end the program by the
// signal instead of its exit code.
void EndProgram(int exit_code) {
  ShowGathered();
  console.device->Shutdown();
  ExitProcess(exit_code);
}

void RunErrorReport(ResultCode code, CallSite where) {
  ShowGathered();
  console.device->Shutdown();
  console.device->PrepareToEnd();
  char line[64];
  const int length =
      std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.\r\n",
                    static_cast<unsigned>(code.value()), SourceFileNumber(where.file_name()),
                    static_cast<unsigned>(where.line() & 0xFFFF));
  console.device->Write(reinterpret_cast<const uint8_t*>(line), static_cast<size_t>(length));
  ExitProcess(code.value());
}

}  // namespace kvn
