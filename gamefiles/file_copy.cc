/*
 * Copies or writes a file and then proves the result by reading it back. A SHA-256 is taken of the
 * bytes as they leave the source, the target is flushed, and its contents are digested again and
 * compared by size and digest. One static block buffer serves both the copying and the reading
 * back, so these functions must not run at the same time. Each stage returns a TransferFailure,
 * and the first non-zero code ends the work.
 */
#include "gamefiles/file_copy.h"

#include <cstring>

#include "common/files/error_map.h"
#include "common/host/break_signal.h"
#include "common/host/host_file.h"
#include "gamefiles/outcome.h"

namespace kvn {
namespace {

// The one block buffer of the copies (one copy at a time).
uint8_t block[kCopyBlockBytes];

// Host calls return a negated errno, so `rc` is turned positive before it is mapped.
TransferFailure Failed(int rc, IoDirection direction, const char* step) {
  return {ResultFromErrno(-rc, direction, nullptr), step};
}

// The flush must come first: pages not yet written to the disk cannot be dropped from the cache.
TransferFailure FlushAndDrop(int to) {
  const int rc = HostFsync(to);
  if (rc < 0) return Failed(rc, IoDirection::kWrite, "flush");
  // A hint: where the host keeps the pages, the read back still compares
  // what the file holds.
  (void)HostDropCachedPages(to);
  return {};
}

// The size and digest of `fd` read with pread from byte 0, `also` fed.
TransferFailure ReadDigest(int fd, FileDigest& digest, ConfigLogNameReader* also,
                           const char* step) {
  Sha256 sha;
  int64_t at = 0;
  for (;;) {
    if (BreakRequested()) return {kStoppedByBreak, step};
    // Reading at an explicit offset leaves the file position alone, so a descriptor just written
    // can be digested from byte 0 without a seek.
    const int64_t n = HostPread(fd, block, sizeof block, at);
    // The break key can itself interrupt the read; testing again here reports the break and not a
    // read error.
    if (n < 0 && BreakRequested()) return {kStoppedByBreak, step};
    if (n < 0) return Failed(static_cast<int>(n), IoDirection::kRead, step);
    if (n == 0) break;
    sha.Add(block, static_cast<size_t>(n));
    if (also != nullptr) also->Feed(block, static_cast<size_t>(n));
    at += n;
  }
  digest.size = at;
  digest.digest = sha.Finish();
  return {};
}

TransferFailure CompareReadBack(int to, const FileDigest& written) {
  FileDigest read_back;
  const TransferFailure read = ReadDigest(to, read_back, nullptr, "read back");
  if (read.code) return read;
  if (read_back.size != written.size || read_back.digest != written.digest) {
    return {kCopyDiffers, "read back"};
  }
  return {};
}

}  // namespace

TransferFailure CopyVerified(int from, int to, FileDigest& copied, ConfigLogNameReader* also) {
  Sha256 sha;
  int64_t at = 0;
  for (;;) {
    // Tested before each block, so at most one block is moved after the key is pressed.
    if (BreakRequested()) return {kStoppedByBreak, "read"};
    const int64_t n = HostRead(from, block, sizeof block);
    if (n < 0 && BreakRequested()) return {kStoppedByBreak, "read"};
    if (n < 0) return Failed(static_cast<int>(n), IoDirection::kRead, "read");
    if (n == 0) break;
    sha.Add(block, static_cast<size_t>(n));
    if (also != nullptr) also->Feed(block, static_cast<size_t>(n));
    int err = 0;
    // The source advances by its own file position, the target by `at`. With full reads, a file of
    // 600000 bytes is written as 262144, 262144 and 75712 bytes at offsets 0, 262144 and 524288.
    const size_t put = HostWriteAll(to, block, static_cast<size_t>(n),
                                    {.offset = at, .give_up = BreakRequested}, err);
    // A break also makes the write give up early, so it is ruled out before a short count is taken
    // for a disk error.
    if (BreakRequested()) return {kStoppedByBreak, "write"};
    if (put < static_cast<size_t>(n)) {
      // A write that takes fewer bytes without a reason: the disk is full.
      return {err != 0 ? ResultFromErrno(err, IoDirection::kWrite, nullptr) : kDiskWriteError,
              "write"};
    }
    at += n;
  }
  // Set only once the source is read to its end; a failure before this leaves the caller's
  // `copied` untouched.
  copied.size = at;
  copied.digest = sha.Finish();
  if (const TransferFailure flushed = FlushAndDrop(to); flushed.code) return flushed;
  return CompareReadBack(to, copied);
}

TransferFailure DigestOf(int fd, FileDigest& digest, ConfigLogNameReader* also) {
  return ReadDigest(fd, digest, also, "read");
}

TransferFailure WriteVerified(int to, const void* bytes, size_t count) {
  int err = 0;
  const size_t put = HostWriteAll(to, bytes, count, {.offset = 0, .give_up = BreakRequested}, err);
  if (BreakRequested()) return {kStoppedByBreak, "write"};
  if (put < count) {
    return {err != 0 ? ResultFromErrno(err, IoDirection::kWrite, nullptr) : kDiskWriteError,
            "write"};
  }
  // The expected digest comes from the caller's memory, not from the file, so a write that went
  // wrong shows up in the comparison.
  FileDigest written;
  Sha256 sha;
  sha.Add(bytes, count);
  written.size = static_cast<int64_t>(count);
  written.digest = sha.Finish();
  if (const TransferFailure flushed = FlushAndDrop(to); flushed.code) return flushed;
  return CompareReadBack(to, written);
}

}  // namespace kvn
