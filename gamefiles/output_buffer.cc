#include "gamefiles/output_buffer.h"

#include <cerrno>

#include "common/host/break_signal.h"
#include "common/host/host_file.h"

namespace kvn {
namespace {

// The one output buffer of the program (one export at a time).
char output_bytes[kOutputBufferBytes];

}  // namespace

OutputBuffer::OutputBuffer(int fd) : fd_(fd), buffer_(output_bytes) {}

void OutputBuffer::Flush() {
  if (length_ > 0 && !failed()) {
    int err = 0;
    const size_t put = HostWriteAll(fd_, buffer_, length_, {.give_up = BreakRequested}, err);
    if (BreakRequested()) {
      stopped_ = true;
    } else if (put < length_) {
      err_ = err != 0 ? err : ENOSPC;  // no byte taken, no reason given
    }
  }
  // After a failure the bytes are dropped: nothing more reaches the reader.
  length_ = 0;
}

}  // namespace kvn
