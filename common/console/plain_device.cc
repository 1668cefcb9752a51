#include "common/console/plain_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "common/console/cp437.h"
#include "common/console/screen_rules.h"
#include "common/console/screen_write.h"
#include "common/host/break_signal.h"
#include "common/host/host_file.h"
#include "common/host/host_terminal.h"

namespace kvn {
namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kDel = 0x7F;
// A text has no last column: its lines are as long as they are written.
constexpr ScreenSize kTextLine = {1, std::numeric_limits<int>::max()};

}  // namespace

ScreenWriteEnd PlainDevice::Emit(const char* data, size_t length, bool last_words) {
  return WriteScreenBytes(output_, data, length, ending_ || last_words);
}

void PlainDevice::Write(const uint8_t* bytes, size_t count) {
  EncodeScreenBytes(
      bytes, count, column_, quick_end_,
      [this](uint8_t code, char* out) { return Encode(code, out); },
      [this](const char* data, size_t length, bool last_words) {
        return Emit(data, length, last_words);
      });
}

size_t PlainDevice::Encode(uint8_t code, char* out) {
  size_t used = 0;
  if (pending_cr_ && code != kLf) out[used++] = '\r';
  pending_cr_ = false;
  const ScreenStep step = ScreenStepFor({0, column_}, kTextLine, code);
  switch (step.action) {
    case ScreenAction::kBell:
      break;  // a text has no bell
    case ScreenAction::kMove:
      if (code == kCr) {
        pending_cr_ = true;  // CR LF is one newline
      } else if (code == kLf) {
        out[used++] = '\n';
      } else if (step.cursor.column != column_) {
        out[used++] = '\b';
      }
      break;
    case ScreenAction::kShow:
      used += AppendGlyphUtf8(code, out + used);
      break;
  }
  // A newline starts the text's next line at its first column.
  column_ = code == kLf ? 0 : step.cursor.column;
  // A CR that waits for its LF lets no code take the quick way.
  quick_end_ = pending_cr_ ? 0 : kTextLine.columns;
  return used;
}

bool PlainDevice::Refill() {
  const int ready = HostWaitForInput(input_, -1);
  if (ready == -EINTR) return false;
  if (ready <= 0) {
    // The break key woke the wait, or the input cannot be waited for.
    if (ready < 0) ended_ = true;
    return true;
  }
  // A character that the last read split stays for the rest of it.
  const size_t kept = length_ - position_;
  std::memmove(buffer_, buffer_ + position_, kept);
  position_ = 0;
  length_ = kept;
  const int64_t n = HostRead(input_, buffer_ + kept, sizeof buffer_ - kept);
  if (n <= 0) {
    ended_ = true;
    return true;
  }
  length_ += static_cast<size_t>(n);
  return true;
}

void PlainDevice::SkipRestOfLine() {
  while (skip_line_ && position_ < length_) {
    const uint8_t b = buffer_[position_++];
    if (b == kCr || b == kLf) {
      skip_line_ = false;
      last_key_cr_ = b == kCr;
    }
  }
}

bool PlainDevice::ReadKey(KeyEvent& key, int timeout_ms) {
  // A script holds answers, not key presses made while the program works:
  // a listing that looked for a waiting key would eat the next answers.
  if (timeout_ms >= 0) return false;
  for (;;) {
    SkipRestOfLine();
    while (!skip_line_ && position_ < length_) {
      const uint8_t b = buffer_[position_];
      const bool after_cr = last_key_cr_;
      last_key_cr_ = b == kCr;
      if (b >= 0x80) {
        size_t used = 1;
        uint8_t byte = 0;
        const TypedCharacter read =
            Cp437FromUtf8(buffer_ + position_, length_ - position_, used, byte);
        if (read == TypedCharacter::kNeedMore && !ended_) break;  // the rest is still to come
        // An unfinished character at the end of input is dropped byte by byte.
        position_ += read == TypedCharacter::kNeedMore ? 1 : used;
        if (read != TypedCharacter::kByte) continue;
        key = KeyEvent{byte, 0};
        in_line_ = true;
        return true;
      }
      ++position_;
      if (b == kLf && after_cr) continue;
      if (b == 3) {
        RequestBreak();
        return false;
      }
      // DEL is Backspace, as a terminal's Backspace key sends it.
      key = KeyEvent{b == kLf ? kCr : b == kDel ? kBackspace : b, 0};
      in_line_ = key.code != kCr;
      return true;
    }
    // The last line of a script may lack its line end: it is a line all the
    // same, ended by the end of the input. Only a further key or line is
    // awaited in vain, and that is the break key.
    if (ended_ && in_line_ && !BreakRequested()) {
      in_line_ = false;
      key = KeyEvent{kCr, 0};
      return true;
    }
    if (ended_ || BreakRequested()) {
      RequestBreak();
      return false;
    }
    if (!Refill()) return false;
  }
}

bool PlainDevice::ReadPromptKey(KeyEvent& key) {
  if (!ReadKey(key, -1)) return false;
  // Enter was the whole line; any other key leaves the rest of its line,
  // which goes unread: either way the line is used up.
  skip_line_ = key.code != kCr;
  in_line_ = false;
  return true;
}

size_t PlainDevice::ReadInputBytes(uint8_t* bytes, size_t count) {
  for (;;) {
    SkipRestOfLine();
    if (!skip_line_ && position_ < length_) {
      // The LF of a CR LF whose CR was the last Enter belongs to that key.
      if (last_key_cr_ && buffer_[position_] == kLf) ++position_;
      last_key_cr_ = false;
      if (position_ == length_) continue;
      const size_t n = std::min(count, length_ - position_);
      std::memcpy(bytes, buffer_ + position_, n);
      position_ += n;
      return n;
    }
    if (ended_ || BreakRequested()) return 0;
    Refill();  // after an interruption: look again
  }
}

void PlainDevice::Shutdown() {
  if (pending_cr_) Emit("\r", 1);
  pending_cr_ = false;
}

}  // namespace kvn
