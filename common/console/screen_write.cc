#include "common/console/screen_write.h"

#include "common/host/break_signal.h"
#include "common/host/host_file.h"

namespace kvn {
namespace {

constexpr int kLastWordsWaitMs = 500;

}  // namespace

ScreenWriteEnd WriteScreenBytes(int fd, const char* data, size_t length, bool last_words) {
  HostWriteHow how;
  if (last_words) {
    how.wait_ms = kLastWordsWaitMs;
  } else {
    how.give_up = BreakRequested;
  }
  int err = 0;  // screen output that cannot be written is lost; the work goes on
  ScreenWriteEnd end;
  end.written = HostWriteAll(fd, data, length, how, err);
  end.cut_by_break = !last_words && end.written < length && err == 0 && BreakRequested();
  return end;
}

}  // namespace kvn
