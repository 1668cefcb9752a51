// A RecordFile gives numbered access to the fixed-size records of one file:
// record i (0-based) occupies the bytes i * size to i * size + size - 1, with
// no header and no padding. Every operation reports failure through
// PendingIoResult (and returns the same code, 0 on success); none throws.
//
// A record file keeps no buffer of its own: every ReadRecord and
// WriteRecord hands one whole record between the caller's buffer and the
// file at the handle's position, in one transfer unless the host moves only
// part of it. RecordCount and AtEndOfFile ask the file system for the
// current length at every call, so that they see what another program
// (the game) wrote or cut meanwhile; SeekRecord asks only when it moves
// forward. A trailing partial record is not counted and cannot be read
// whole. Block transfers are the work of two types of their own, for the
// daily run's passes: RecordScan (record_scan.h) reads a file ahead, and
// ScratchCopy (scratch_copy.h) writes a copy behind.
//
// An empty name stands for a standard stream: open reads the standard input,
// create writes the standard output, and closing leaves the stream open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "common/files/io_result.h"
#include "common/files/named_file.h"

namespace kvn {

// The most whole records a record file may hold: a record number (1-based,
// 32 bits) reaches each of them. A file of more is refused with 156.
inline constexpr int32_t kMostRecords = 2147483647;

struct RecordFile {
  bool open_ = false;
  bool stream_ = false;     // a standard stream, not a named file
  bool read_only_ = false;  // opened for reading only: nothing is written
  int fd_ = -1;
  int32_t record_size_ = 0;
  int64_t position_ = 0;  // byte position
  // Why the last open or create of this handle was refused, where the code
  // alone would not say (named_file.h), and the file's number of names;
  // kept on the closed handle for a failure line.
  RefusalReason refusal_ = RefusalReason::kNone;
  uint64_t names_ = 0;
};

// Opens an existing file for reading and writing at position 0. A file that
// may be read but not written (no write permission bit, whoever runs the
// program, or a file system that refuses writing) fails with 5, and so do
// a name that is a symbolic link, whose target is not opened, anything but
// a regular file, and a file with more than one name, which a change in
// place would change under every name. A file of more than kMostRecords
// whole records fails with 156.
ResultCode OpenRecordFile(RecordFile& file, std::string_view name, int32_t record_size,
                          CallSite where = CallSite::current());
// Opens an existing file for reading only, at position 0, for a caller
// that only reads it (a listing): it is never opened for writing, yet it
// is refused as OpenRecordFile refuses it (a file that may not be written,
// a symbolic link, anything but a regular file, more than kMostRecords
// records), but for a file with more than one name, which opens. Writing
// through the handle fails with 5.
ResultCode OpenRecordFileReadOnly(RecordFile& file, std::string_view name, int32_t record_size,
                                  CallSite where = CallSite::current());
// Creates the file, or empties an existing one, and opens it at position 0.
// A read-only file, a name that is a symbolic link, anything but a regular
// file, or a file with more than one name fails with 5 and keeps its
// content.
ResultCode CreateRecordFile(RecordFile& file, std::string_view name, int32_t record_size,
                            CallSite where = CallSite::current());
// Creates the file as a new, empty plain file of this program's own, for a
// copy that is to take another file's place, and opens it at position 0:
// only its owner may read and write it, whatever the umask. A plain file or
// a symbolic link under the name is removed first (a link itself, never
// what it points to); anything else there, a folder for one, fails with 5
// and stays. A failure after the file appeared removes it again.
[[nodiscard]] ResultCode CreateScratchRecordFile(RecordFile& file, std::string_view name,
                                                 int32_t record_size,
                                                 CallSite where = CallSite::current());
// Sets `count` to the number of whole records. On a failure `count` is 0
// and the code tells the failure from an empty file (103 on a closed
// handle, 156 when the file holds more than kMostRecords whole records).
[[nodiscard]] ResultCode RecordCount(RecordFile& file, int32_t& count,
                                     CallSite where = CallSite::current());
// Sets `names` to the number of names the open file has now, as the host
// tells it for the descriptor (the name is not looked at again): 0 once the
// file was removed or another file was renamed over it, so that what is
// written through the handle reaches no file of the game. A standard
// stream counts as 1. On a failure `names` is 1.
[[nodiscard]] ResultCode RecordFileNames(RecordFile& file, uint64_t& names,
                                         CallSite where = CallSite::current());
// Positions at record `index`, 0 to RecordCount (the latter for appending).
// Any other index fails with 156 and moves nothing. Only a seek past the
// current position asks the file system for the length: the bytes before
// the position have been read or written through this handle already.
ResultCode SeekRecord(RecordFile& file, int32_t index, CallSite where = CallSite::current());
// Reads one record into `buffer`, which holds at least record_size_ bytes.
// Fewer bytes than a record: they are stored at the start of the buffer, the
// rest keeps its content, the position advances by their number, and the
// read fails with 100.
ResultCode ReadRecordBytes(RecordFile& file, void* buffer, CallSite where = CallSite::current());
// Writes record_size_ bytes from `buffer`. Fewer written (disk full, file
// size limit): those stay written, the position advances by their number, and
// the write fails with 101.
ResultCode WriteRecordBytes(RecordFile& file, const void* buffer,
                            CallSite where = CallSite::current());
// Writes one record as WriteRecordBytes does, and when that fails puts the
// file back as it was before the failure is reported (in checked mode the
// report ends the program at once, so a part of a record would stay): a
// record appended at the end is cut off again, and the bytes of a record
// written over that the failed write reached are given back from
// `previous`, the record_size_ bytes it held. `previous` is nullptr for an
// append. A standard stream is not put back.
// `put_back`, when given, is set to false only when the write failed after
// it had changed part of the file and that part could not be put back, so
// that the record may be part old and part new; true otherwise.
ResultCode WriteRecordBytesOrRestore(RecordFile& file, const void* buffer, const void* previous,
                                     bool* put_back = nullptr,
                                     CallSite where = CallSite::current());
// How many bytes the position lies past the start of a record. After a
// ReadRecordBytes from a record's start that failed with 100, these are the
// bytes of the trailing partial record that it met (0: nothing arrived).
int32_t BytesIntoRecord(const RecordFile& file);
// Sets `at_end` to whether the byte position has reached the file's length.
// On a failure (103 on a closed handle) `at_end` is true, so that a read
// loop cannot run for ever, and the code tells the failure from the end.
[[nodiscard]] ResultCode AtEndOfFile(RecordFile& file, bool& at_end,
                                     CallSite where = CallSite::current());
// Cuts the file to its first `records` records and positions at its new
// end. It asks nothing of the file system but the cut itself, so that it
// can take back an append even when the file's length cannot be asked for.
ResultCode TruncateRecordFile(RecordFile& file, int32_t records,
                              CallSite where = CallSite::current());
// Makes everything written to the file so far, its length and attributes
// included, reach the disk before it returns, so that a power cut cannot
// lose it. A failure (160 for an I/O error) means that the content on the
// disk is unknown; it is never retried. Nothing to do for a standard stream.
ResultCode SyncRecordFileToDisk(RecordFile& file, CallSite where = CallSite::current());
// Gives the open `file` the owner (user and group) and the permission bits
// of the open `model`, so that a file built to take the place of `model`
// can be used by whoever could use `model`, and then checks that it has
// exactly those. Where the host refuses any of them (a user who may not
// give a file away, or a group that this user is not in), it fails with 5,
// and `file` keeps whatever it had or was given. A standard stream has no
// attributes (5). The access control list and the other extended
// attributes follow with CopyExtendedAttributes (extended_attributes.h).
// Nothing is to be written to `file` afterwards: a write may take set-id
// bits away again (ScratchCopy::Commit writes every record first).
// The same on two open descriptors of files that are no record files (a
// restored game file), reporting nothing: the code of the failure, 0 when
// `fd` has exactly the owner, group and permission bits of `model`.
[[nodiscard]] ResultCode GiveOwnerAndMode(int fd, int model);
ResultCode CopyFileAttributes(RecordFile& file, RecordFile& model,
                              CallSite where = CallSite::current());
// Releases the file; a refusal to close is not reported. The handle is
// closed afterwards in any case.
ResultCode CloseRecordFile(RecordFile& file, CallSite where = CallSite::current());

// The code of a write of whole records of `record_size` bytes that moved
// only `put` bytes, `err` the errno of the refusal that stopped it (0: none
// given): 101 when it stopped inside a record or gave no reason (a medium
// that takes part of a record is full whatever it says next), the reason's
// code otherwise. Reports nothing.
[[nodiscard]] ResultCode ShortRecordWriteCode(int32_t record_size, size_t put, int err);

// Typed forms: the record type must hold the file's record size.
template <typename Record>
ResultCode ReadRecord(RecordFile& file, Record& record, CallSite where = CallSite::current()) {
  if (file.open_ && file.record_size_ > static_cast<int32_t>(sizeof(Record))) std::abort();
  return ReadRecordBytes(file, &record, where);
}

template <typename Record>
ResultCode WriteRecord(RecordFile& file, const Record& record,
                       CallSite where = CallSite::current()) {
  if (file.open_ && file.record_size_ > static_cast<int32_t>(sizeof(Record))) std::abort();
  return WriteRecordBytes(file, &record, where);
}

// `previous` is nullptr for an append.
template <typename Record>
ResultCode WriteRecordOrRestore(RecordFile& file, const Record& record,
                                const std::type_identity_t<Record>* previous,
                                bool* put_back = nullptr, CallSite where = CallSite::current()) {
  if (file.open_ && file.record_size_ > static_cast<int32_t>(sizeof(Record))) std::abort();
  return WriteRecordBytesOrRestore(file, &record, previous, put_back, where);
}

}  // namespace kvn
