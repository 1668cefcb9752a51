// A ScratchCopy is a new record file built to take the place of another:
// the daily run's "SCRAP.", into which a rebuild copies the records that it
// keeps of the message or spy file. It is made as a new, empty file of the
// program's own (CreateScratchRecordFile), and its records are gathered in
// a buffer of fixed size that the caller owns and written behind, a full
// buffer at a time, so that a rebuild costs a few large writes and no
// memory that grows with the file. It ends in one of two ways, each one
// operation:
//  - Commit: what is still gathered is written; the copy is given the
//    original's owner, group and permission bits (CopyFileAttributes) and
//    its access control list and other extended attributes
//    (CopyExtendedAttributes), flushed to the disk, closed, and renamed over
//    the original, whose folder is then flushed (ReplaceFile). So at no
//    moment, whatever stops the program or the machine, is the original's
//    name missing or its file partial, and nothing is written to the copy
//    once its owner and mode are set.
//  - Abandon: the copy is closed and removed; nothing still gathered is
//    written.
// Any failure, a write's or one of Commit's steps, abandons the copy, and
// the original stays exactly as it was. A copy that goes away neither
// committed nor abandoned is abandoned then. Nothing gathered is held
// anywhere but here: no record can reach the copy after its rename, its
// change of mode or the program's report, or fail without a code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/files/failure_report.h"
#include "common/files/io_result.h"
#include "common/files/record_file.h"

namespace kvn {

class ScratchCopy {
 public:
  ScratchCopy() = default;
  // Abandons a copy that is still open.
  ~ScratchCopy();
  ScratchCopy(const ScratchCopy&) = delete;
  ScratchCopy& operator=(const ScratchCopy&) = delete;

  // Makes the copy under `name` (a game file name that lives as long as
  // the program, "SCRAP.") as CreateScratchRecordFile makes it, with
  // `record_size`, gathering its records in `buffer`, which must outlive
  // the copy. REQUIRES: `buffer` holds at least one record.
  [[nodiscard]] ResultCode Create(const char* name, int32_t record_size, std::span<uint8_t> buffer,
                                  CallSite where = CallSite::current());

  // Adds `record` (the record size of bytes) at the copy's end. When the
  // buffer has no room for it, what the buffer holds is written first, in
  // one transfer; when that comes up short, the bytes that fitted stay in
  // the file, this record is not taken, and the write fails with the code
  // of the record it stopped in (ShortRecordWriteCode). After a failure the
  // copy takes no more records, and Commit abandons it with that code.
  [[nodiscard]] ResultCode WriteRecordBytes(const void* record,
                                            CallSite where = CallSite::current());
  // The typed form: the record type must hold the copy's record size.
  template <typename Record>
  [[nodiscard]] ResultCode WriteRecord(const Record& record, CallSite where = CallSite::current()) {
    if (file_.open_ && file_.record_size_ > static_cast<int32_t>(sizeof(Record))) std::abort();
    return WriteRecordBytes(&record, where);
  }

  // Puts the copy in the place of `original` (the open file it copies,
  // whose game name is `original_name`), as told above. On a failure the
  // copy is abandoned, and the first failure is noted in `failure` (when
  // none is noted there yet), with the step that met it: "write" the copy,
  // "keep the owner of" or "keep the extended attributes of" the original,
  // "flush" the copy, "replace" the original, "erase" the copy. Returns the
  // first failure's code, 0 when the original was replaced. The copy is
  // closed afterwards in any case.
  ResultCode Commit(RecordFile& original, const char* original_name, StepFailure& failure);

  // Closes and removes the copy, writing nothing of what is gathered; a
  // removal that fails is noted in `failure` as "erase" the copy. Nothing
  // to do once the copy is closed.
  void Abandon(StepFailure& failure);

  bool open() const { return file_.open_; }

 private:
  // Writes what the buffer holds at the copy's end.
  ResultCode WriteGathered(const CallSite& where);

  RecordFile file_;
  const char* name_ = "";
  std::span<uint8_t> buffer_;
  size_t gathered_ = 0;
  // The failure of a write, which no record may follow.
  ResultCode failed_ = 0;
};

}  // namespace kvn
