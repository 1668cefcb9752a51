// The console on plain standard streams: a scheduler, a pipe or a file.
//
// Output is plain UTF-8 text (the code page 437 glyphs) with no escape
// sequences: ClearScreen writes nothing, CR LF becomes a newline, a bell is
// dropped. Keys are the bytes of standard input, with a line end (CR, LF or
// CR LF) as Enter and byte 3 as the break key; the end of input also acts
// as the break key, so a program never waits for ever on a closed input.
#pragma once

#include <cstdint>

#include "common/console_device.h"

namespace kvn {

class PlainDevice final : public ConsoleDevice {
 public:
  PlainDevice(int input, int output) : input_(input), output_(output) {}

  void Write(const uint8_t* bytes, size_t count) override;
  void Clear() override {}
  bool ReadKey(KeyEvent& key, int timeout_ms) override;
  void DiscardTypeAhead() override { position_ = length_; }
  // The bytes of standard input as they stand, after the keys taken so far.
  size_t ReadInputBytes(uint8_t* bytes, size_t count) override;
  void Shutdown() override;
  void PrepareToEnd() override { ending_ = true; }

 private:
  void Emit(const char* data, size_t length);
  // Waits for more input; false on a time-out, an interruption, the break
  // key or the end of input (`ended_` tells the last).
  bool Refill(int timeout_ms);

  int input_;
  int output_;
  bool ending_ = false;
  int column_ = 0;
  bool pending_cr_ = false;   // a CR that may be the start of CR LF
  bool last_key_cr_ = false;  // the LF of a CR LF is no second Enter
  bool ended_ = false;
  uint8_t buffer_[256] = {};
  size_t position_ = 0;
  size_t length_ = 0;
};

}  // namespace kvn
