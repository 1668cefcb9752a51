#include "common/console/screen_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "common/host/break_signal.h"

namespace kvn {
namespace {

constexpr int kLastWordsWaitMs = 500;

}  // namespace

void WriteScreenBytes(int fd, const char* data, size_t length, bool last_words) {
  while (length > 0) {
    if (last_words) {
      struct pollfd p = {fd, POLLOUT, 0};
      if (poll(&p, 1, kLastWordsWaitMs) <= 0) return;
    }
    const ssize_t n = write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return;
    }
    if (!last_words && BreakRequested()) return;
  }
}

}  // namespace kvn
