// The copies that backup and restore make: every byte of an open file into
// a new one, with its SHA-256 taken on the way, the copy flushed to the
// disk and then read back (from the disk, its cached pages dropped first
// where the host can) and its SHA-256 compared. Files are moved in blocks
// of one buffer of fixed size, so that memory does not grow with them, and
// the break key is looked for after every block, so that no file, however
// large, keeps it waiting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/files/io_result.h"
#include "gamefiles/config_log_name.h"
#include "gamefiles/sha256.h"

namespace kvn {

inline constexpr size_t kCopyBlockBytes = 256 * 1024;

struct FileDigest {
  int64_t size = 0;
  Sha256Digest digest{};
};

// 0, or what failed ("read", "write", "flush", "read back") and its code:
// the host's refusal, kCopyDiffers for a copy that reads back otherwise,
// kStoppedByBreak after the break key.
struct TransferFailure {
  ResultCode code = 0;
  const char* step = "";
};

// Copies `from` (open for reading, at its start) to its end into `to` (a
// new, empty file open for reading and writing), flushes `to` and reads it
// back. `copied` is the size and SHA-256 of the bytes copied, which the
// copy read back holds exactly when this succeeds. `also`, when given, is
// fed every byte copied.
[[nodiscard]] TransferFailure CopyVerified(int from, int to, FileDigest& copied,
                                           ConfigLogNameReader* also = nullptr);
// Reads the open file `fd` from its first byte to its end for its size and
// SHA-256, `also` fed every byte.
[[nodiscard]] TransferFailure DigestOf(int fd, FileDigest& digest,
                                       ConfigLogNameReader* also = nullptr);
// Writes `bytes` as the whole of the new, empty file `to`, flushes it and
// reads it back: kCopyDiffers when it does not read back as written.
[[nodiscard]] TransferFailure WriteVerified(int to, const void* bytes, size_t count);

}  // namespace kvn
