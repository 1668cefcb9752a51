// A record file read from its start to its end in large blocks through one
// buffer of fixed size, handing out one whole record at a time: linear in
// time and flat in memory for a file of any size. The break key is looked
// for before every block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/files/io_result.h"

namespace kvn {

class RecordReader {
 public:
  // `fd` is open for reading at its first byte; `buffer` holds at least one
  // record and lives as long as the reader.
  RecordReader(int fd, int32_t record_size, uint8_t* buffer, size_t capacity);
  // The next whole record, or nullptr at the end or after a failure.
  const uint8_t* Next();
  // After Next() gave nullptr: 0 at the end, a read's code, or
  // kStoppedByBreak.
  ResultCode code() const { return code_; }
  // At the end: the bytes of a trailing partial record (0 when none).
  int64_t partial_bytes() const { return partial_; }
  // The records handed out so far.
  int64_t records() const { return records_; }

 private:
  bool Fill();

  int fd_;
  size_t record_size_;
  uint8_t* buffer_;
  size_t usable_;  // a whole number of records
  size_t filled_ = 0;
  size_t at_ = 0;
  bool ended_ = false;
  ResultCode code_ = 0;
  int64_t partial_ = 0;
  int64_t records_ = 0;
};

}  // namespace kvn
