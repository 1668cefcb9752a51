// The console on plain standard streams: a scheduler, a pipe or a file.
//
// Output is plain UTF-8 text (the code page 437 glyphs) with no escape
// sequences: ClearScreen writes nothing, CR LF becomes a newline, a bell is
// dropped. The column is tracked by the screen rules (screen_rules.h) on a
// line without a last column, for Backspace and for the line end before a
// report on another stream.
//
// Input is a script, one answer a line; a line ends at CR, LF or CR LF (one
// line end, never two), and a last line without its line end is ended by
// the end of the input. No key is ever waiting, so a listing never holds
// and never takes the script's lines. A key prompt takes the next line: its
// first character is the key, an empty line is Enter, and the rest of the
// line is dropped; the line editor takes a line as typed, DEL (7Fh) as
// Backspace, as at a terminal. A UTF-8 character that code page 437 has
// arrives as that byte, as from a terminal (others are dropped), so a name
// copied from the screen is stored as shown. Byte 3 is the break key, and
// so is the end of input wherever a further key or line is awaited: a
// program never waits for ever on a closed input.
#pragma once

#include <cstdint>
#include <limits>

#include "common/console/console_device.h"
#include "common/console/screen_write.h"

namespace kvn {

class PlainDevice final : public ConsoleDevice {
 public:
  PlainDevice(int input, int output) : input_(input), output_(output) {}

  void Write(const uint8_t* bytes, size_t count) override;
  void Clear() override {}
  // Only a wait takes a key: a look with a time-out finds none waiting.
  bool ReadKey(KeyEvent& key, int timeout_ms) override;
  bool ReadPromptKey(KeyEvent& key) override;
  bool AtRowStart() const override { return column_ == 0; }
  void DiscardTypeAhead() override { position_ = length_; }
  // The bytes of standard input as they stand, after the keys taken so far.
  size_t ReadInputBytes(uint8_t* bytes, size_t count) override;
  void Shutdown() override;
  void PrepareToEnd() override { ending_ = true; }

 private:
  // The bytes that show one display code, at most kMostBytesPerCode.
  size_t Encode(uint8_t code, char* out);
  ScreenWriteEnd Emit(const char* data, size_t length, bool last_words = false);
  // Waits for more input, keeping the bytes not taken yet; false on an
  // interruption, true otherwise (`ended_` tells the end of input).
  bool Refill();
  // Drops what a key prompt left of its line, as far as it is read.
  void SkipRestOfLine();

  int input_;
  int output_;
  bool ending_ = false;
  int column_ = 0;
  int quick_end_ = std::numeric_limits<int>::max();  // see EncodeScreenBytes
  bool pending_cr_ = false;                          // a CR that may be the start of CR LF
  bool last_key_cr_ = false;                         // the LF of a CR LF is no second Enter
  bool skip_line_ = false;                           // a key prompt took this line's first key
  bool in_line_ = false;  // keys of a line were taken, and not yet its line end
  bool ended_ = false;
  uint8_t buffer_[256] = {};
  size_t position_ = 0;
  size_t length_ = 0;
};

}  // namespace kvn
