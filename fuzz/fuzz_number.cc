// Number entry: the converter against an independent reading of the same
// rules, for any item of up to 32 bytes.
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "common/console/console_input.h"
#include "fuzz/fuzz_target.h"

namespace {

// The same rules, read another way: sign, then decimal up to 2^31 - 1 or
// "$" and hexadecimal below 2^32.
bool Reference(const char* item, size_t length, int32_t& value) {
  const char* p = item;
  const char* end = item + length;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const bool hex = p < end && *p == '$';
  if (hex) ++p;
  if (p == end) return false;
  for (const char* q = p; q < end; ++q) {
    const bool digit = *q >= '0' && *q <= '9';
    const bool hex_letter = (*q >= 'a' && *q <= 'f') || (*q >= 'A' && *q <= 'F');
    if (!digit && !(hex && hex_letter)) return false;
  }
  uint64_t magnitude = 0;
  const auto result = std::from_chars(p, end, magnitude, hex ? 16 : 10);
  if (result.ec != std::errc() || result.ptr != end) return false;
  if (magnitude > (hex ? 0xFFFFFFFFull : 0x7FFFFFFFull)) return false;
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  value = static_cast<int32_t>(bits);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t length = size < 32 ? size : 32;
  int32_t got = 0;
  int32_t expected = 0;
  const bool ok = kvn::ParseNumberItem(data, length, got);
  const bool reference_ok = Reference(reinterpret_cast<const char*>(data), length, expected);
  if (ok != reference_ok || (ok && got != expected)) std::abort();
  return 0;
}
