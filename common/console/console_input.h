// The console's input buffer and its line editor, free of any device, so
// that a test can feed keys one at a time and look at the buffer and the
// echo after each.
//
// The buffer is 128 bytes: a line holds at most 126 typed characters, and
// CR and LF follow them when Enter ends it. The buffer keeps its bytes from
// one line to the next, which is what the recall keys bring back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvn {

inline constexpr int kConsoleBufferSize = 128;
inline constexpr int kLongestLine = 126;

struct ConsoleInput {
  uint8_t buffer[kConsoleBufferSize] = {};
  int end = 0;           // bytes of the last line, CR LF included
  int position = 0;      // next byte to take; the line is used up at `end`
  int recall_limit = 0;  // bytes the previous line took (0 before the first)
};

// The bytes a key asks the console to show.
struct Echo {
  uint8_t bytes[3 * kLongestLine + 2] = {};
  size_t length = 0;
  void Add(uint8_t b) { bytes[length++] = b; }
};

// One line being typed.
struct LineEditor {
  int length = 0;  // characters on the line
  int limit = 0;   // the recall limit, following the line when it grows past
};

// Starts a new line over the buffer.
void StartLine(const ConsoleInput& input, LineEditor& editor);
// Feeds one key code. Appends what must be shown to `echo`. Returns true
// when Enter ended the line; the buffer then holds it with CR LF, and the
// read position is at its start.
bool FeedLineKey(ConsoleInput& input, LineEditor& editor, uint8_t key, Echo& echo);

// Converts a number item (the first 32 bytes of a word typed at a number
// prompt): an optional sign, then decimal digits up to 2147483647 or "$"
// and hexadecimal digits below 2^32 (read as a 32-bit two's-complement
// value); a "-" negates. Returns false for any other form.
[[nodiscard]] bool ParseNumberItem(const uint8_t* item, size_t length, int32_t& value);

}  // namespace kvn
