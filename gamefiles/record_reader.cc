#include "gamefiles/record_reader.h"

#include "common/files/error_map.h"
#include "common/host/break_signal.h"
#include "common/host/host_file.h"
#include "gamefiles/outcome.h"

namespace kvn {

RecordReader::RecordReader(int fd, int32_t record_size, uint8_t* buffer, size_t capacity)
    : fd_(fd),
      record_size_(static_cast<size_t>(record_size)),
      buffer_(buffer),
      usable_(capacity / static_cast<size_t>(record_size) * static_cast<size_t>(record_size)) {}

bool RecordReader::Fill() {
  filled_ = 0;
  at_ = 0;
  if (BreakRequested()) {
    code_ = kStoppedByBreak;
    return false;
  }
  // A block is read whole unless the file ends in it, so that a short
  // block can only be the last one.
  while (filled_ < usable_) {
    const int64_t n = HostRead(fd_, buffer_ + filled_, usable_ - filled_);
    if (n < 0) {
      // A read that the break key interrupted is no failure of the file.
      code_ = BreakRequested() ? kStoppedByBreak
                               : ResultFromErrno(static_cast<int>(-n), IoDirection::kRead, nullptr);
      return false;
    }
    if (n == 0) {
      ended_ = true;
      break;
    }
    filled_ += static_cast<size_t>(n);
  }
  if (ended_) partial_ = static_cast<int64_t>(filled_ % record_size_);
  filled_ -= filled_ % record_size_;
  return filled_ > 0;
}

const uint8_t* RecordReader::Next() {
  if (code_) return nullptr;
  if (at_ == filled_ && (ended_ || !Fill())) return nullptr;
  const uint8_t* record = buffer_ + at_;
  at_ += record_size_;
  ++records_;
  return record;
}

}  // namespace kvn
