// Standard output for a long export: bytes gathered in one large buffer
// of fixed size and handed over a buffer at a time. A reader that closed
// its end (EPIPE) is told apart from a failed write, so that the export can
// end quietly for the one and with a line for the other; the break key
// ends a write that waits for the reader.
#pragma once

#include <cstddef>
#include <cstring>

namespace kvn {

inline constexpr size_t kOutputBufferBytes = 1 << 20;

class OutputBuffer {
 public:
  explicit OutputBuffer(int fd);
  // Room for `count` bytes (far fewer than kOutputBufferBytes: a field of a
  // record) at the returned place, which the caller fills and then Commits.
  char* Reserve(size_t count) {
    if (kOutputBufferBytes - length_ < count) Flush();
    return buffer_ + length_;
  }
  void Commit(size_t count) { length_ += count; }
  void Append(const char* bytes, size_t count) {
    std::memcpy(Reserve(count), bytes, count);
    Commit(count);
  }
  void Append(char c) {
    *Reserve(1) = c;
    Commit(1);
  }
  // Hands over what is gathered. After a failure nothing more is written.
  void Flush();
  bool failed() const { return err_ != 0 || stopped_; }
  // The errno of the failed write (EPIPE: the reader is gone), 0 if none.
  int error() const { return err_; }
  bool stopped_by_break() const { return stopped_; }

 private:
  int fd_;
  char* buffer_;
  size_t length_ = 0;
  int err_ = 0;
  bool stopped_ = false;
};

}  // namespace kvn
