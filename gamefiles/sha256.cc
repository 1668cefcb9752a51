/*
 * Wraps nettle's SHA-256 context and turns a digest into hexadecimal text and back, two digits a
 * byte with the high half first.
 */
#include "gamefiles/sha256.h"

namespace kvn {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Capitals fall through to -1, so ParseDigest refuses "3F" where it takes "3f".
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Sha256::Sha256() { sha256_init(&context_); }

void Sha256::Add(const void* bytes, size_t count) {
  sha256_update(&context_, count, static_cast<const uint8_t*>(bytes));
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest;
  sha256_digest(&context_, digest.size(), digest.data());  // also starts afresh
  return digest;
}

void FormatDigest(const Sha256Digest& digest, char* out) {
  for (size_t i = 0; i < digest.size(); ++i) {
    // The byte 0x3F gives '3' from its high half and 'f' from its low half.
    out[2 * i] = kHexDigits[digest[i] >> 4];
    out[2 * i + 1] = kHexDigits[digest[i] & 0xF];
  }
  out[2 * digest.size()] = '\0';
}

bool ParseDigest(std::string_view text, Sha256Digest& digest) {
  if (text.size() != 2 * digest.size()) return false;
  for (size_t i = 0; i < digest.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    // Bytes before a bad digit are already stored, so `digest` is of use only after true.
    if (high < 0 || low < 0) return false;
    digest[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace kvn
