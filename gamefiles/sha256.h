// SHA-256, as nettle computes it: the digest that the snapshots' MANIFEST
// gives for each file and that `sha256sum -c` checks.
#pragma once

#include <nettle/sha2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvn {

using Sha256Digest = std::array<uint8_t, SHA256_DIGEST_SIZE>;

// A digest being computed: Add the bytes in order, then Finish.
class Sha256 {
 public:
  Sha256();
  void Add(const void* bytes, size_t count);
  // The digest of every byte added; the object starts afresh afterwards.
  Sha256Digest Finish();

 private:
  sha256_ctx context_;
};

// The 64 lowercase hexadecimal digits of `digest`, into `out` (65 bytes,
// NUL-terminated).
void FormatDigest(const Sha256Digest& digest, char* out);
// Reads 64 lowercase hexadecimal digits; false for anything else.
[[nodiscard]] bool ParseDigest(std::string_view text, Sha256Digest& digest);

}  // namespace kvn
