// Turns the bytes a terminal sends into PC key presses.
//
// Ordinary bytes are keys of their own (DEL 127 is Backspace 8, LF is Enter,
// NUL is the extended key 0,3); UTF-8 characters that exist in code page 437
// arrive as that byte, others are dropped. Escape sequences follow the ECMA-48
// grammar (CSI: parameter bytes 30h-3Fh, intermediates 20h-2Fh, a final byte
// 40h-7Eh; SS3: ESC O and a final), so that a sequence the table does not
// know is dropped whole instead of leaking its bytes as keys. The cursor,
// editing and function keys of xterm, VT220, the Linux console, PuTTY, rxvt
// and tmux/screen give 0 and their PC scan code; modifiers are ignored.
//
// A lone Escape cannot be told from the start of a sequence until more bytes
// come or the line stays idle: Take waits for more bytes unless told the
// input is idle, then gives Escape (27) and reads the rest as plain keys.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/console/console_device.h"

namespace kvn {

class KeyDecoder {
 public:
  static constexpr size_t kCapacity = 512;

  // Appends bytes; returns how many were taken (fewer when full).
  size_t Feed(const uint8_t* bytes, size_t count);
  // Takes the next whole key. Returns false when no key is complete yet;
  // with `idle`, an incomplete sequence is settled instead of waited for.
  bool Take(KeyEvent& key, bool idle);
  // True when bytes wait that form no key yet (a sequence begun).
  bool HasPendingBytes() const { return length_ > 0; }
  size_t Room() const { return kCapacity - length_; }
  void Clear() { length_ = 0; }

  // While a cursor position request is outstanding, CSI row;col R is its
  // answer rather than the F3 key; it is kept for TakeCursorReport.
  void ExpectCursorReport(bool expect) { expect_report_ = expect; }
  bool TakeCursorReport(int& row, int& column);

 private:
  enum class Parse { kKey, kDropped, kNeedMore };
  Parse ParseEscape(KeyEvent& key, size_t& used);
  Parse ParseUtf8(KeyEvent& key, size_t& used);
  void Consume(size_t count);

  uint8_t bytes_[kCapacity] = {};
  size_t length_ = 0;
  bool expect_report_ = false;
  bool have_report_ = false;
  int report_row_ = 0;
  int report_column_ = 0;
};

}  // namespace kvn
