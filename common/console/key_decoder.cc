#include "common/console/key_decoder.h"

#include <cstring>

#include "common/console/cp437.h"

namespace kvn {
namespace {

constexpr uint8_t kEsc = 0x1B;
// A sequence longer than this is no key of any terminal: it is dropped.
constexpr size_t kLongestSequence = 48;

KeyEvent Extended(uint8_t scan) { return KeyEvent{0, scan}; }

// Scan code of the key whose CSI or SS3 sequence ends in `final`, or 0.
uint8_t ScanForFinal(uint8_t final) {
  switch (final) {
    case 'A':
    case 'a':
      return 72;  // Up (rxvt puts Shift-arrows in lower case)
    case 'B':
    case 'b':
      return 80;  // Down
    case 'C':
    case 'c':
      return 77;  // Right
    case 'D':
    case 'd':
      return 75;  // Left
    case 'H':
      return 71;  // Home
    case 'F':
      return 79;  // End
    case 'E':
      return 76;  // keypad 5
    case 'P':
      return 59;  // F1 to F4
    case 'Q':
      return 60;
    case 'R':
      return 61;
    case 'S':
      return 62;
    case 'Z':
      return 15;  // Shift-Tab
    default:
      return 0;
  }
}

// Scan code of the key CSI n ~ (also rxvt's $, ^ and @ forms), or 0.
uint8_t ScanForNumber(int n) {
  switch (n) {
    case 1:
    case 7:
      return 71;  // Home
    case 4:
    case 8:
      return 79;  // End
    case 2:
      return 82;  // Insert
    case 3:
      return 83;  // Delete
    case 5:
      return 73;  // Page up
    case 6:
      return 81;  // Page down
    case 11:
      return 59;  // F1 to F5
    case 12:
      return 60;
    case 13:
      return 61;
    case 14:
      return 62;
    case 15:
      return 63;
    case 17:
      return 64;  // F6 to F10
    case 18:
      return 65;
    case 19:
      return 66;
    case 20:
      return 67;
    case 21:
      return 68;
    case 23:
      return 133;  // F11
    case 24:
      return 134;  // F12
    default:
      return 0;
  }
}

// Alt with a letter or digit: the PC gives 0 and the Alt scan code.
uint8_t AltScan(uint8_t c) {
  static const char kRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') {
    for (size_t i = 0; i < sizeof kRows - 1; ++i) {
      if (kRows[i] == c) return static_cast<uint8_t>(16 + i);
    }
  }
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(120 + (c - '1'));
  if (c == '0') return 129;
  return 0;
}

bool IsParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

size_t KeyDecoder::Feed(const uint8_t* bytes, size_t count) {
  const size_t taken = count < Room() ? count : Room();
  std::memcpy(bytes_ + length_, bytes, taken);
  length_ += taken;
  return taken;
}

void KeyDecoder::Consume(size_t count) {
  std::memmove(bytes_, bytes_ + count, length_ - count);
  length_ -= count;
}

bool KeyDecoder::TakeCursorReport(int& row, int& column) {
  if (!have_report_) return false;
  have_report_ = false;
  row = report_row_;
  column = report_column_;
  return true;
}

KeyDecoder::Parse KeyDecoder::ParseEscape(KeyEvent& key, size_t& used) {
  if (length_ < 2) return Parse::kNeedMore;
  const uint8_t kind = bytes_[1];
  if (kind == kEsc) {  // Escape pressed twice: the first stands alone
    key = KeyEvent{kEsc, 0};
    used = 1;
    return Parse::kKey;
  }
  if (kind != '[' && kind != 'O') {
    if (const uint8_t scan = AltScan(kind)) {
      key = Extended(scan);
      used = 2;
      return Parse::kKey;
    }
    key = KeyEvent{kEsc, 0};  // Escape, then the byte as a key of its own
    used = 1;
    return Parse::kKey;
  }
  if (kind == '[' && length_ >= 3 && bytes_[2] == '[') {  // Linux console F1 to F5
    if (length_ < 4) return Parse::kNeedMore;
    used = 4;
    if (bytes_[3] >= 'A' && bytes_[3] <= 'E') {
      key = Extended(static_cast<uint8_t>(59 + bytes_[3] - 'A'));
      return Parse::kKey;
    }
    return Parse::kDropped;
  }

  // ESC [ or ESC O, parameters, intermediates, a final byte.
  int params[2] = {0, 0};
  int param_count = 0;
  bool param_seen = false;
  bool private_marker = false;  // < = > ?: replies and private modes, no keys
  size_t i = 2;
  for (; i < length_ && IsParameter(bytes_[i]); ++i) {
    const uint8_t b = bytes_[i];
    if (b >= 0x3C) private_marker = true;
    if (b >= '0' && b <= '9') {
      param_seen = true;
      if (param_count < 2 && params[param_count] < 10000) {
        params[param_count] = params[param_count] * 10 + (b - '0');
      }
    } else if (b == ';') {
      ++param_count;
    }
  }
  const size_t after_params = i;
  // rxvt ends its shifted keys in $, which ECMA-48 counts as an intermediate.
  const bool rxvt_dollar = i < length_ && bytes_[i] == '$' && kind == '[';
  if (!rxvt_dollar) {
    for (; i < length_ && IsIntermediate(bytes_[i]); ++i) {
    }
  }
  if (i >= length_) {
    if (length_ >= kLongestSequence) {
      used = length_;
      return Parse::kDropped;
    }
    return Parse::kNeedMore;
  }
  const uint8_t final = bytes_[i];
  if (!rxvt_dollar && !IsFinal(final)) {
    // A broken sequence: drop what came before the stray byte, keep that byte.
    used = i;
    return Parse::kDropped;
  }
  used = i + 1;
  const bool plain_params = i == after_params;

  if (kind == '[' && final == 'R' && expect_report_ && param_count == 1 && plain_params) {
    have_report_ = true;
    report_row_ = params[0];
    report_column_ = params[1];
    expect_report_ = false;
    return Parse::kDropped;
  }
  if (private_marker) return Parse::kDropped;
  uint8_t scan = 0;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    if (kind == '[' && param_seen) scan = ScanForNumber(params[0]);
  } else if (kind == 'O' && final == 'M') {
    key = KeyEvent{13, 0};  // keypad Enter
    return Parse::kKey;
  } else if (kind == 'O' && final == 'X') {
    key = KeyEvent{'=', 0};
    return Parse::kKey;
  } else if (kind == 'O' && final >= 'j' && final <= 'y') {
    key = KeyEvent{static_cast<uint8_t>('*' + (final - 'j')), 0};  // keypad * + , - . / 0-9
    return Parse::kKey;
  } else if (final >= 'a' && final <= 'd') {
    if (!param_seen) scan = ScanForFinal(final);  // rxvt's modified arrows
  } else {
    scan = ScanForFinal(final);
  }
  if (scan == 0) return Parse::kDropped;
  key = Extended(scan);
  return Parse::kKey;
}

KeyDecoder::Parse KeyDecoder::ParseUtf8(KeyEvent& key, size_t& used) {
  uint8_t byte = 0;
  switch (Cp437FromUtf8(bytes_, length_, used, byte)) {
    case TypedCharacter::kByte:
      key = KeyEvent{byte, 0};
      return Parse::kKey;
    case TypedCharacter::kDropped:
      return Parse::kDropped;
    case TypedCharacter::kNeedMore:
      break;
  }
  return Parse::kNeedMore;
}

bool KeyDecoder::Take(KeyEvent& key, bool idle) {
  while (length_ > 0) {
    const uint8_t b = bytes_[0];
    if (b == kEsc || b >= 0x80) {
      size_t used = 0;
      const Parse result = b == kEsc ? ParseEscape(key, used) : ParseUtf8(key, used);
      if (result == Parse::kNeedMore) {
        if (!idle) return false;
        Consume(1);
        if (b == kEsc) {
          key = KeyEvent{kEsc, 0};
          return true;
        }
        continue;  // an unfinished character is dropped
      }
      Consume(used);
      if (result == Parse::kKey) return true;
      continue;
    }
    Consume(1);
    switch (b) {
      case 0:
        key = Extended(3);
        break;  // Ctrl-@, as on the PC
      case 10:
        key = KeyEvent{13, 0};
        break;  // tmux sends LF for keypad Enter
      case 127:
        key = KeyEvent{8, 0};
        break;  // the Backspace key
      default:
        key = KeyEvent{b, 0};
        break;
    }
    return true;
  }
  return false;
}

}  // namespace kvn
