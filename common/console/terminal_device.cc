#include "common/console/terminal_device.h"

#include <algorithm>

#include "common/console/cp437.h"
#include "common/console/screen_rules.h"
#include "common/console/screen_write.h"
#include "common/host/break_signal.h"
#include "common/host/host_clock.h"
#include "common/host/host_file.h"
#include "common/host/host_terminal.h"

namespace kvn {

bool TerminalDevice::Start(int input, int output) {
  if (!HostStartRawMode(input, output)) return false;
  input_ = input;
  output_ = output;
  started_ = true;
  ReadSize();
  // Text keeps the colours the screen shows, but never blinks: a terminal
  // that the shell left blinking would make every screen blink.
  static const char kBlinkOff[] = "\x1b[25m";
  Emit(kBlinkOff, sizeof kBlinkOff - 1);
  return true;
}

void TerminalDevice::ReadSize() {
  int columns = 0;
  int rows = 0;
  size_known_ = HostTerminalSize(output_, columns, rows);
  if (size_known_) {
    width_ = columns;
    height_ = rows;
  }
  if (column_ >= width_) column_ = width_ - 1;
}

bool TerminalDevice::ScreenSize(int& columns, int& rows) const {
  if (!size_known_) return false;
  columns = width_;
  rows = height_;
  return true;
}

ScreenWriteEnd TerminalDevice::Emit(const char* data, size_t length, bool last_words) {
  HostNoteShownColumn(column_);  // where these bytes leave the cursor
  return WriteScreenBytes(output_, data, length, ending_ || last_words);
}

void TerminalDevice::LearnColumn() {
  column_known_ = true;
  column_ = 0;
  static const char kRequest[] = "\x1b[6n";
  Emit(kRequest, sizeof kRequest - 1);
  decoder_.ExpectCursorReport(true);
  const int64_t deadline = HostSteadyMs() + kPositionReplyWaitMs;
  int row = 0;
  int column = 0;
  for (;;) {
    DecodeInto(false);
    if (decoder_.TakeCursorReport(row, column)) {
      column_ = column < 1 || column >= width_ ? 0 : column - 1;
      // In the last column or past it the row counts as full: its wrap may
      // be pending (tmux reports that as the column past the last, xterm as
      // the last), and then the PC's cursor is at the first column of the
      // next row. CR LF takes it there on every terminal, before the first
      // glyph could wrap; a cursor truly in the last column goes there too,
      // which leaves only that column unused.
      if (column >= width_) Emit("\r\n", 2);
      break;
    }
    const int64_t left = deadline - HostSteadyMs();
    if (left <= 0 || !FillDecoder(static_cast<int>(left))) break;
  }
  // A reply that comes after the wait is still taken as the reply, when it
  // comes, and not as a key (it has the shape of a shifted F3).
}

void TerminalDevice::Write(const uint8_t* bytes, size_t count) {
  if (started_ && HostRawModeActive()) {
    if (TakeResize()) ReadSize();
    if (!column_known_) LearnColumn();
  }
  EncodeScreenBytes(
      bytes, count, column_, width_, [this](uint8_t code, char* out) { return Encode(code, out); },
      [this](const char* data, size_t length, bool last_words) {
        return Emit(data, length, last_words);
      });
}

size_t TerminalDevice::Encode(uint8_t code, char* out) {
  const ScreenStep step = ScreenStepFor({0, column_}, {1, width_}, code);
  size_t used = 0;
  switch (step.action) {
    case ScreenAction::kBell:
      out[used++] = '\a';
      break;
    case ScreenAction::kMove:
      // BS only where there is a column to go back to: at the first column
      // a terminal set to wrap backwards would go up a row, where the PC's
      // cursor stays.
      if (code != 8 || step.cursor.column != column_) out[used++] = static_cast<char>(code);
      break;
    case ScreenAction::kShow:
      used += AppendGlyphUtf8(code, out);
      // The cursor goes on to the next row at once, as on the PC, and the
      // terminal never sits in its deferred-wrap state.
      if (step.wrapped) {
        out[used++] = '\r';
        out[used++] = '\n';
      }
      break;
  }
  column_ = step.cursor.column;
  return used;
}

void TerminalDevice::Clear() {
  static const char kClear[] = "\x1b[H\x1b[2J";
  column_ = 0;
  column_known_ = true;
  Emit(kClear, sizeof kClear - 1);
}

bool TerminalDevice::FillDecoder(int timeout_ms) {
  // A time-out, a signal or the break key.
  if (HostWaitForInput(input_, timeout_ms) <= 0) return false;
  uint8_t buffer[KeyDecoder::kCapacity];
  const size_t room = decoder_.Room();
  if (room == 0) return true;
  const int64_t n = HostRead(input_, buffer, room);
  if (n <= 0) {
    // The terminal hung up: the end of input counts as the break key, so
    // that nothing waits for ever.
    RequestBreak();
    return false;
  }
  // A read that filled the room may have left bytes behind, which the
  // next look must take without waiting for the clock.
  unread_input_ = static_cast<size_t>(n) == room;
  decoder_.Feed(buffer, static_cast<size_t>(n));
  last_byte_ms_ = HostSteadyMs();
  return true;
}

void TerminalDevice::DecodeInto(bool idle) {
  KeyEvent key;
  while (queue_length_ < kQueueSize && decoder_.Take(key, idle)) {
    queue_[(queue_head_ + queue_length_) % kQueueSize] = key;
    ++queue_length_;
  }
}

bool TerminalDevice::LookedJustNow() {
  if (unread_input_ || decoder_.HasPendingBytes()) return false;
  const int64_t now = HostSteadyMs();
  if (looked_ && now - last_look_ms_ < kKeyLookMs) return true;
  looked_ = true;
  last_look_ms_ = now;
  return false;
}

bool TerminalDevice::ReadKey(KeyEvent& key, int timeout_ms) {
  // A look for a waiting key (a listing looks after every record) asks the
  // terminal only now and then; a wait asks it at once, and so does the
  // first look after a wait.
  if (timeout_ms == 0) {
    if (queue_length_ == 0 && !BreakRequested() && LookedJustNow()) return false;
  } else {
    looked_ = false;
  }
  const int64_t deadline = timeout_ms < 0 ? 0 : HostSteadyMs() + timeout_ms;
  for (;;) {
    DecodeInto(false);
    if (queue_length_ > 0) {
      key = queue_[queue_head_];
      queue_head_ = (queue_head_ + 1) % kQueueSize;
      --queue_length_;
      return true;
    }
    if (BreakRequested()) return false;
    int wait =
        timeout_ms < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - HostSteadyMs()));
    // A begun sequence (an Escape with nothing after it, most often) is
    // settled once the line has stayed idle for the escape time.
    bool waiting_for_idle = false;
    if (decoder_.HasPendingBytes()) {
      const int64_t idle_left =
          std::max<int64_t>(0, last_byte_ms_ + kEscapeWaitMs - HostSteadyMs());
      if (wait < 0 || idle_left <= wait) {
        wait = static_cast<int>(idle_left);
        waiting_for_idle = true;
      }
    }
    if (FillDecoder(wait)) continue;
    if (BreakRequested()) return false;
    if (waiting_for_idle) {
      DecodeInto(true);
      continue;
    }
    if (timeout_ms >= 0) return false;
  }
}

void TerminalDevice::DiscardTypeAhead() {
  if (started_) HostDiscardTypeAhead(input_);
  decoder_.Clear();
  queue_length_ = 0;
}

size_t TerminalDevice::ReadInputBytes(uint8_t* bytes, size_t count) {
  if (count == 0) return 0;
  KeyEvent key;
  while (ReadKey(key, -1)) {
    if (key.code == 0) continue;
    bytes[0] = key.code;
    // Enter ends a line as a line read from the console ends: CR LF.
    if (key.code == 13 && count >= 2) {
      bytes[1] = 10;
      return 2;
    }
    return 1;
  }
  return 0;  // the break key, or the terminal hung up
}

void TerminalDevice::Shutdown() { HostRestoreTerminal(); }

}  // namespace kvn
