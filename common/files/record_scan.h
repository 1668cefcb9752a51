// A RecordScan reads the records of an open record file one after the
// other, from the handle's position to the file's end, for a pass that
// reads every record once (the daily run's over the countries and over the
// files it rebuilds). The file's bytes come in blocks of a buffer of fixed
// size that the caller owns, so that a pass costs a few large reads and no
// memory that grows with the file.
//
// Only for a file that nothing else writes ahead of the scan while it runs
// (the daily run holds the game's lock): what is read ahead is not read
// again. A record may be written back behind the scan, through the same
// handle, in the place from which it was read (the handle's position is
// always just behind the record the scan handed out last).
//
// A record comes out as ReadRecord gives it: a trailing partial record
// fails with 100, its bytes at the start of the caller's record and the
// handle's position moved by their number (BytesIntoRecord), so that a
// failure line can name it. The end of the file is where a read brings no
// byte more; there is no length question.
//
// The break key stops the scan before it hands out another record: the
// caller then puts right what its pass leaves (a rebuild abandons its copy),
// and the break key ends the program after that, not in the middle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/files/io_result.h"
#include "common/files/record_file.h"

namespace kvn {

enum class ScanStep : uint8_t {
  kRecord,   // a whole record is in the caller's buffer
  kEnd,      // the file has no byte more
  kStopped,  // the break key has been pressed; nothing was read
  kFailed,   // a read failed; its code is failure(), reported as ReadRecord reports it
};

class RecordScan {
 public:
  // Scans the open `file` from its position on, reading ahead into
  // `buffer`, which must outlive the scan. REQUIRES: `buffer` holds at
  // least one record.
  RecordScan(RecordFile& file, std::span<uint8_t> buffer);
  RecordScan(const RecordScan&) = delete;
  RecordScan& operator=(const RecordScan&) = delete;

  // The next record into `record`, which holds at least the file's record
  // size. After kEnd, kStopped or kFailed the scan hands out nothing more.
  // A closed handle fails with 103, a refused read with its code, a
  // trailing partial record with 100.
  [[nodiscard]] ScanStep ReadRecordBytes(void* record, CallSite where = CallSite::current());
  // The typed form: the record type must hold the file's record size.
  template <typename Record>
  [[nodiscard]] ScanStep ReadRecord(Record& record, CallSite where = CallSite::current()) {
    if (file_.open_ && file_.record_size_ > static_cast<int32_t>(sizeof(Record))) std::abort();
    return ReadRecordBytes(&record, where);
  }

  // The code of the failed read after kFailed, 0 otherwise.
  ResultCode failure() const { return failure_; }

 private:
  RecordFile& file_;
  std::span<uint8_t> buffer_;
  // The buffer holds the file's bytes from `start_` on, `held_` of them.
  int64_t start_ = 0;
  size_t held_ = 0;
  // kRecord while the scan goes on; what ended it otherwise.
  ScanStep ended_ = ScanStep::kRecord;
  ResultCode failure_ = 0;
};

}  // namespace kvn
