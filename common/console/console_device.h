// The device under the console: where screen output goes and where keys come
// from. The console's rules (field widths, the line editor, the break key,
// the pending checks) live above it in console.cc; a device only renders
// bytes and delivers keys. Two devices serve the programs, a real terminal
// and plain standard streams; tests drive the console through a screen model.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvn {

// One key press: an ordinary key gives its code (1 to 255); an extended key
// gives code 0 and its PC keyboard scan code as `second`.
struct KeyEvent {
  uint8_t code = 0;
  uint8_t second = 0;
};

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;

  // Shows the bytes of one write operation (display codes 0 to 255; 7, 8, 10
  // and 13 act as bell, backspace, line feed and carriage return). They are
  // on the screen when this returns, unless the break key interrupted a
  // stalled write: then the rest of the row it was showing is still shown
  // (to its line feed, waiting only a moment for the terminal), and the
  // codes after that row are dropped.
  virtual void Write(const uint8_t* bytes, size_t count) = 0;
  // Blanks the screen and puts the cursor at the top left corner.
  virtual void Clear() = 0;
  // Takes the next key, waiting for it up to `timeout_ms` (-1: as long as it
  // takes). Returns false on a time-out, or at once when the break flag is
  // set (see break_signal.h).
  virtual bool ReadKey(KeyEvent& key, int timeout_ms) = 0;
  // Takes the key that a key prompt waits for (WaitForKey); false as ReadKey
  // is. On a terminal that is the next key. Input that comes as lines of a
  // script answers a key prompt with a line: its first key, the rest of the
  // line dropped.
  virtual bool ReadPromptKey(KeyEvent& key) { return ReadKey(key, -1); }
  // The screen's size, when the device knows it (a terminal); false when
  // it has none (plain streams).
  virtual bool ScreenSize(int& columns, int& rows) const {
    (void)columns;
    (void)rows;
    return false;
  }
  // True when the cursor is at the first column of its row, as far as the
  // bytes written so far tell (before any, the cursor is where the program
  // found it, and counts as there).
  virtual bool AtRowStart() const = 0;
  // Drops every key press that waits in the type-ahead.
  virtual void DiscardTypeAhead() = 0;
  // Hands out input that no key has taken yet, as bytes, for a text file
  // read from the standard input; waits for at least one byte. Returns how
  // many were stored (at most `count`), or 0 at the end of the input and
  // when the break key is pressed (the console acts on it at its next
  // fixed point).
  virtual size_t ReadInputBytes(uint8_t* bytes, size_t count) = 0;
  // Gives the terminal back as it was found. Safe to call more than once.
  virtual void Shutdown() = 0;
  // From now on a write waits only a moment for a terminal that does not
  // read, so that the last words of a program (the break echo, the error
  // report) can never hold it up for ever.
  virtual void PrepareToEnd() {}
};

}  // namespace kvn
