// The console on a real terminal (xterm and its kin, tmux, the Linux
// console, PuTTY over SSH).
//
// Input is raw: no echo, no line editing, no flow control (Ctrl-S and
// Ctrl-Q reach the program), no suspend, quit or literal-next characters
// (Ctrl-Z and Ctrl-\ arrive as bytes); Ctrl-C stays the interrupt character
// and so the break key, noticed at once even while output is stalled. The
// terminal is given back as it was found on every way out, and nothing of
// it but its mode is ever changed. A look for a waiting key asks the
// terminal at most once every kKeyLookMs by the monotonic clock (a reading
// that makes no system call), so that a listing's look after each record
// costs a clock reading, and a key typed during it is noticed within
// milliseconds.
//
// Output shows every byte other than 7, 8, 10 and 13 as its code page 437
// glyph in UTF-8, so no byte from a data file can reach the terminal as a
// control sequence. The cursor column is tracked by the screen rules
// (screen_rules.h), and a glyph written in the last column is followed at
// once by CR LF: the terminal never sits in its deferred-wrap state, and
// the cursor moves exactly as on the PC. A cursor reported in the last
// column or past it at start (a full row whose wrap may be pending) is
// taken to the first column of the next row by CR LF. When SIGTERM or
// SIGHUP ends the program with the cursor inside a row, CR LF ends that row
// before the terminal is given back.
//
// Escape sequences this device sends, and nothing else:
//   ESC [ 2 5 m      blinking off, once, when the device starts: text keeps
//                    the terminal's colours, never its blinking
//   ESC [ 6 n        cursor position request, once, before the first output
//                    when the screen was not cleared first
//   ESC [ H ESC [ 2 J  ClearScreen
#pragma once

#include <cstdint>

#include "common/console/console_device.h"
#include "common/console/key_decoder.h"
#include "common/console/screen_write.h"

namespace kvn {

class TerminalDevice final : public ConsoleDevice {
 public:
  // Takes over the terminal on `input` and `output`; false when they are no
  // terminal (nothing is changed then).
  bool Start(int input, int output);

  void Write(const uint8_t* bytes, size_t count) override;
  void Clear() override;
  bool ReadKey(KeyEvent& key, int timeout_ms) override;
  // The size the terminal gave at start or at its latest resize.
  bool ScreenSize(int& columns, int& rows) const override;
  bool AtRowStart() const override { return column_ == 0; }
  void DiscardTypeAhead() override;
  // The terminal's input as typed keys: each character key is its byte,
  // Enter is CR LF, extended keys are dropped.
  size_t ReadInputBytes(uint8_t* bytes, size_t count) override;
  void Shutdown() override;
  void PrepareToEnd() override { ending_ = true; }

 private:
  static constexpr int kEscapeWaitMs = 50;
  static constexpr int kPositionReplyWaitMs = 300;
  static constexpr int kQueueSize = 256;
  static constexpr int64_t kKeyLookMs = 4;

  void LearnColumn();
  void ReadSize();
  // Waits up to `timeout_ms` for bytes and feeds them to the decoder.
  // Returns false on a time-out, on the break key, or when input ended.
  bool FillDecoder(int timeout_ms);
  void DecodeInto(bool idle);
  // True when the terminal was asked for a key less than kKeyLookMs ago and
  // nothing it gave is left unread: this look need not ask it again.
  bool LookedJustNow();
  // The bytes that show one display code, at most kMostBytesPerCode.
  size_t Encode(uint8_t code, char* out);
  ScreenWriteEnd Emit(const char* data, size_t length, bool last_words = false);

  int input_ = -1;
  int output_ = -1;
  bool ending_ = false;
  bool started_ = false;
  int width_ = 80;
  int height_ = 25;
  bool size_known_ = false;
  int column_ = 0;
  bool column_known_ = false;
  int64_t last_byte_ms_ = 0;
  bool unread_input_ = false;  // the last read may have left bytes behind
  // When a look without waiting last asked the terminal; a wait for a key
  // starts the count afresh, so that the first look after it asks.
  int64_t last_look_ms_ = 0;
  bool looked_ = false;
  KeyDecoder decoder_;
  KeyEvent queue_[kQueueSize];
  int queue_head_ = 0;
  int queue_length_ = 0;
};

}  // namespace kvn
