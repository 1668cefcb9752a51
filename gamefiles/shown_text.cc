#include "gamefiles/shown_text.h"

#include <cstdint>
#include <cstdio>

#include "common/console/cp437.h"

namespace kvn {
namespace {

// The length of the well-formed UTF-8 character at the start of `bytes`
// that is no control character, or 0.
size_t ShowableCharacter(std::string_view bytes) {
  size_t used = 0;
  char32_t code = 0;
  if (ReadUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), used, code) !=
      Utf8Read::kCharacter) {
    return 0;
  }
  // The C0 and C1 controls and DEL.
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return 0;
  return used;
}

}  // namespace

std::string Shown(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  while (!bytes.empty()) {
    const size_t length = ShowableCharacter(bytes);
    if (length > 0) {
      shown.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<uint8_t>(bytes[0]));
    shown += escaped;
    bytes.remove_prefix(1);
  }
  return shown;
}

}  // namespace kvn
