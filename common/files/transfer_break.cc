/*
 * Repeats an interrupted read until it completes or fails, offering the break before each attempt.
 */
#include "common/files/transfer_break.h"

#include <cerrno>

#include "common/host/break_signal.h"
#include "common/host/host_file.h"

namespace kvn {
namespace {

BreakEnd break_end = nullptr;

}  // namespace

void SetBreakEnd(BreakEnd end) { break_end = end; }

void HonourBreak() {
  // The pointer is tested first, so without an end the flag is not examined.
  if (break_end != nullptr && BreakRequested()) break_end();
}

int64_t ReadTransfer(int fd, void* buffer, size_t count, int64_t offset) {
  int64_t n;
  do {
    HonourBreak();
    n = offset < 0 ? HostRead(fd, buffer, count) : HostPread(fd, buffer, count, offset);
  } while (n == -EINTR);
  return n;
}

}  // namespace kvn
