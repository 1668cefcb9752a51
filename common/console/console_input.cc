/*
 * Turns key codes into changes of the input buffer and the echo bytes that show them, and converts
 * number items. StartLine resets only the editor, so the bytes at and after its length are still
 * those of earlier typing; the recall keys walk over them up to the limit. Enter closes the line
 * and hands its length on as the next line's limit.
 */
#include "common/console/console_input.h"

namespace kvn {
namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

// Needs a length above 0. The byte stays in the buffer and the limit is not lowered, so a recall
// key can bring the erased character back.
void EraseLast(LineEditor& editor, Echo& echo) {
  --editor.length;
  echo.Add(kBackspace);
  echo.Add(' ');
  echo.Add(kBackspace);
}

void Append(ConsoleInput& input, LineEditor& editor, uint8_t c, Echo& echo) {
  input.buffer[editor.length++] = c;
  if (editor.length > editor.limit) editor.limit = editor.length;
  echo.Add(c);
}

// Brings back one byte of the previous line; false when there is none.
bool RecallStep(ConsoleInput& input, LineEditor& editor, Echo& echo) {
  if (editor.length >= kLongestLine || editor.length >= editor.limit) return false;
  const uint8_t c = input.buffer[editor.length];
  // The limit counts CR LF too, so this check ends the recall: after "abc" the limit is 5, and the
  // step at index 3 meets CR.
  if (c < 32) return false;
  Append(input, editor, c, echo);
  return true;
}

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void StartLine(const ConsoleInput& input, LineEditor& editor) {
  editor.length = 0;
  editor.limit = input.recall_limit;
}

bool FeedLineKey(ConsoleInput& input, LineEditor& editor, uint8_t key, Echo& echo) {
  switch (key) {
    // A line of 126 characters puts CR at 126 and LF at 127, just filling the buffer.
    case kCr:
      input.buffer[editor.length] = kCr;
      input.buffer[editor.length + 1] = kLf;
      input.end = editor.length + 2;
      input.position = 0;
      input.recall_limit = input.end;
      echo.Add(kCr);
      echo.Add(kLf);
      return true;
    case kBackspace:
    case 19:  // Ctrl-S
      if (editor.length > 0) EraseLast(editor, echo);
      return false;
    // Erasing a full line echoes 126 * 3 = 378 bytes, which fits in Echo's 380.
    case 27:  // Escape
    case 1:   // Ctrl-A
      while (editor.length > 0) EraseLast(editor, echo);
      return false;
    case 4:  // Ctrl-D
      RecallStep(input, editor, echo);
      return false;
    case 6:  // Ctrl-F
      while (RecallStep(input, editor, echo)) {
      }
      return false;
    default:
      // Other control codes, and characters typed on a full line, are dropped without an echo.
      if (key >= 32 && editor.length < kLongestLine) Append(input, editor, key, echo);
      return false;
  }
}

bool ParseNumberItem(const uint8_t* item, size_t length, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < length && (item[i] == '+' || item[i] == '-')) {
    negative = item[i] == '-';
    ++i;
  }
  uint64_t magnitude = 0;
  if (i < length && item[i] == '$') {
    ++i;
    if (i == length) return false;
    for (; i < length; ++i) {
      const int digit = HexDigit(item[i]);
      if (digit < 0) return false;
      magnitude = magnitude * 16 + static_cast<uint64_t>(digit);
      // Checked after each digit, so the 64-bit magnitude cannot overflow however many digits
      // follow.
      if (magnitude > 0xFFFFFFFFull) return false;
    }
  } else {
    if (i == length) return false;
    for (; i < length; ++i) {
      if (item[i] < '0' || item[i] > '9') return false;
      magnitude = magnitude * 10 + static_cast<uint64_t>(item[i] - '0');
      // The limit applies before the sign, so -2147483648 is refused in decimal, though -$80000000
      // passes.
      if (magnitude > 2147483647ull) return false;
    }
  }
  uint32_t bits = static_cast<uint32_t>(magnitude);
  // Unsigned negation wraps without undefined behaviour: -$1 gives the bits FFFFFFFF, which is -1,
  // and -$FFFFFFFF gives 1.
  if (negative) bits = 0u - bits;
  value = static_cast<int32_t>(bits);
  return true;
}

}  // namespace kvn
