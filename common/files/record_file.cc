#include "common/files/record_file.h"

#include <algorithm>
#include <cstring>

#include "common/files/error_map.h"
#include "common/files/held_writes.h"
#include "common/files/named_file.h"
#include "common/files/transfer_break.h"
#include "common/host/host_file.h"

namespace kvn {
namespace {

ResultCode Open(RecordFile& file, std::string_view name, int32_t record_size, OpenPurpose purpose,
                const CallSite& where) {
  if (file.open_) CloseRecordFile(file, where);
  file = RecordFile{};
  const bool reads_only = purpose == OpenPurpose::kReadRecords;
  if (name.empty()) {
    file.stream_ = true;
    file.fd_ = purpose == OpenPurpose::kReadWrite || reads_only ? kStandardInput : kStandardOutput;
  } else {
    NamedFileFacts facts;
    const ResultCode code = OpenNamedFile(name, purpose, file.fd_, nullptr, &facts);
    file.names_ = facts.names;
    if (code != 0) {
      file.fd_ = -1;
      file.refusal_ = facts.refusal;
      return FailIo(code, where);
    }
    // Every record must have a number: a file of more is never worked on,
    // so that no count wraps and no append lands on an earlier record.
    if (facts.length / record_size > kMostRecords) {
      HostClose(file.fd_);
      file.fd_ = -1;
      file.refusal_ = RefusalReason::kBeyondRecordNumbers;
      return FailIo(kDeviceSeekError, where);
    }
    file.length_ = facts.length;
  }
  file.open_ = true;
  file.read_only_ = reads_only;
  file.record_size_ = record_size;
  return 0;
}

// The file's length in bytes: the one the handle keeps, or asked from the
// file system; a refusal is reported as the operation's failure.
ResultCode FileLength(RecordFile& file, int64_t& length, const CallSite& where) {
  if (file.length_kept_) {
    length = file.length_;
    return 0;
  }
  HostFileInfo info;
  const int rc = HostFstat(file.fd_, info);
  length = info.size;
  if (rc < 0) return FailIo(ResultFromErrno(-rc, IoDirection::kRead, nullptr), where);
  file.length_ = length;
  return 0;
}

bool ReadsAhead(const RecordFile& file) { return file.blocks_ == BlockTransfers::kReadAhead; }
bool WritesBehind(const RecordFile& file) { return file.blocks_ == BlockTransfers::kWriteBehind; }

// Bytes of the file that the read-ahead buffer holds from the position on.
size_t AheadOfPosition(const RecordFile& file) {
  if (!ReadsAhead(file) || file.position_ < file.block_start_) return 0;
  const int64_t end = file.block_start_ + static_cast<int64_t>(file.block_length_);
  return file.position_ < end ? static_cast<size_t>(end - file.position_) : 0;
}

// After `count` bytes of `bytes` reached the file at `offset`: the length
// moves, and bytes that the read-ahead buffer holds show them too.
void NoteWritten(RecordFile& file, const uint8_t* bytes, size_t count, int64_t offset) {
  file.length_ = std::max(file.length_, offset + static_cast<int64_t>(count));
  if (!ReadsAhead(file) || count == 0) return;
  const int64_t from = std::max(offset, file.block_start_);
  const int64_t to = std::min(offset + static_cast<int64_t>(count),
                              file.block_start_ + static_cast<int64_t>(file.block_length_));
  if (from < to) {
    std::memcpy(file.block_ + (from - file.block_start_), bytes + (from - offset),
                static_cast<size_t>(to - from));
  }
}

// After the file was cut to `length`: bytes read ahead past it are gone.
void TrimToLength(RecordFile& file, int64_t length) {
  file.length_ = length;
  if (!ReadsAhead(file)) return;
  const int64_t kept = std::max<int64_t>(0, length - file.block_start_);
  file.block_length_ = std::min(file.block_length_, static_cast<size_t>(kept));
}

// Hands `count` bytes to the file at `offset` (a stream: at its end) until
// all are taken or the file system takes no more. Returns how many it took;
// `err` is the errno of a refusal, 0 when none came.
size_t PutBytes(RecordFile& file, const uint8_t* bytes, size_t count, int64_t offset, int& err) {
  const size_t put =
      HostWriteAll(file.fd_, bytes, count, {.offset = file.stream_ ? -1 : offset}, err);
  if (!file.stream_) NoteWritten(file, bytes, put, offset);
  return put;
}

// The code of a write of whole records that put only `put` bytes: a medium
// that takes part of a record is full whatever it says next.
ResultCode ShortWriteCode(const RecordFile& file, size_t put, int err) {
  if (put % static_cast<size_t>(file.record_size_) != 0 || err == 0) return kDiskWriteError;
  return ResultFromErrno(err, IoDirection::kWrite, nullptr);
}

// Hands the gathered records to the file (see WriteHeldRecords); reports
// nothing itself.
ResultCode HandOver(RecordFile& file) {
  if (!WritesBehind(file) || file.block_length_ == 0) return 0;
  const size_t wanted = file.block_length_;
  file.block_length_ = 0;
  int err = 0;
  const size_t put = PutBytes(file, file.block_, wanted, file.block_start_, err);
  if (put == wanted) return 0;
  file.position_ = file.block_start_ + static_cast<int64_t>(put);
  file.held_failure_ = ShortWriteCode(file, put, err);
  return file.held_failure_;
}

// The program's end hands over through this (held_writes.h).
void HandOverAtTheEnd(void* holder) { HandOver(*static_cast<RecordFile*>(holder)); }

// Every operation but a write that follows the gathered records must see
// them in the file: they are handed over first.
ResultCode HandOverFirst(RecordFile& file, const CallSite& where) {
  const ResultCode code = HandOver(file);
  return code == 0 ? 0 : FailIo(code, where);
}

// Reads from the read-ahead buffer, refilling it from the position with one
// large transfer whenever it holds nothing there. Returns the bytes stored
// at `bytes`; `err` is the errno of a refusal.
size_t ReadAhead(RecordFile& file, uint8_t* bytes, size_t wanted, int& err) {
  size_t got = 0;
  while (got < wanted) {
    size_t held = AheadOfPosition(file);
    if (held == 0) {
      const int64_t n = ReadTransfer(file.fd_, file.block_, file.block_capacity_, file.position_);
      file.block_length_ = 0;
      if (n < 0) {
        err = static_cast<int>(-n);
        break;
      }
      if (n == 0) break;
      file.block_start_ = file.position_;
      file.block_length_ = static_cast<size_t>(n);
      held = file.block_length_;
    }
    const size_t take = std::min(held, wanted - got);
    std::memcpy(bytes + got, file.block_ + (file.position_ - file.block_start_), take);
    got += take;
    file.position_ += static_cast<int64_t>(take);
  }
  return got;
}

}  // namespace

ResultCode OpenRecordFile(RecordFile& file, std::string_view name, int32_t record_size,
                          CallSite where) {
  return Open(file, name, record_size, OpenPurpose::kReadWrite, where);
}

ResultCode OpenRecordFileReadOnly(RecordFile& file, std::string_view name, int32_t record_size,
                                  CallSite where) {
  return Open(file, name, record_size, OpenPurpose::kReadRecords, where);
}

ResultCode CreateRecordFile(RecordFile& file, std::string_view name, int32_t record_size,
                            CallSite where) {
  return Open(file, name, record_size, OpenPurpose::kCreateReadWrite, where);
}

ResultCode CreateScratchRecordFile(RecordFile& file, std::string_view name, int32_t record_size,
                                   CallSite where) {
  return Open(file, name, record_size, OpenPurpose::kScratch, where);
}

ResultCode RecordCount(RecordFile& file, int32_t& count, CallSite where) {
  count = 0;
  if (!file.open_) return FailIo(kFileNotOpen, where);
  if (const ResultCode code = HandOverFirst(file, where)) return code;
  int64_t length = 0;
  if (const ResultCode code = FileLength(file, length, where)) return code;
  const int64_t whole = length / file.record_size_;
  // A file that grew past the last record number since it was opened.
  if (whole > kMostRecords) return FailIo(kDeviceSeekError, where);
  count = static_cast<int32_t>(whole);
  return 0;
}

ResultCode SeekRecord(RecordFile& file, int32_t index, CallSite where) {
  if (!file.open_) return FailIo(kFileNotOpen, where);
  if (file.stream_) return FailIo(kDeviceSeekError, where);
  if (index < 0) return FailIo(kDeviceSeekError, where);
  if (const ResultCode code = HandOverFirst(file, where)) return code;
  const int64_t target = static_cast<int64_t>(index) * file.record_size_;
  // Going back to a record this handle has already passed (a record read
  // and written back in place) needs no length: the bytes up to the
  // position are in the file. Only a seek forward asks for it.
  if (target > file.position_) {
    int64_t length = 0;
    if (const ResultCode code = FileLength(file, length, where)) return code;
    if (index > length / file.record_size_) return FailIo(kDeviceSeekError, where);
  }
  file.position_ = target;
  return 0;
}

ResultCode ReadRecordBytes(RecordFile& file, void* buffer, CallSite where) {
  if (!file.open_) return FailIo(kFileNotOpen, where);
  if (const ResultCode code = HandOverFirst(file, where)) return code;
  auto* bytes = static_cast<uint8_t*>(buffer);
  const size_t wanted = static_cast<size_t>(file.record_size_);
  size_t got = 0;
  int err = 0;
  if (ReadsAhead(file)) {
    got = ReadAhead(file, bytes, wanted, err);
    if (got == wanted) return 0;
    if (err != 0) return FailIo(ResultFromErrno(err, IoDirection::kRead, nullptr), where);
    return FailIo(kDiskReadError, where);
  }
  // One transfer; a regular file comes up short only at its end, a stream
  // may deliver a record in pieces.
  while (got < wanted) {
    const int64_t n = file.stream_ ? HostRead(file.fd_, bytes + got, wanted - got)
                                   : ReadTransfer(file.fd_, bytes + got, wanted - got,
                                                  file.position_ + static_cast<int64_t>(got));
    if (n < 0) {
      err = static_cast<int>(-n);
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  file.position_ += static_cast<int64_t>(got);
  if (got == wanted) return 0;
  if (err != 0) return FailIo(ResultFromErrno(err, IoDirection::kRead, nullptr), where);
  return FailIo(kDiskReadError, where);
}

ResultCode WriteRecordBytes(RecordFile& file, const void* buffer, CallSite where) {
  if (!file.open_) return FailIo(kFileNotOpen, where);
  if (file.read_only_) return FailIo(kAccessDenied, where);
  const size_t wanted = static_cast<size_t>(file.record_size_);
  if (WritesBehind(file) && wanted <= file.block_capacity_) {
    const bool follows =
        file.position_ == file.block_start_ + static_cast<int64_t>(file.block_length_);
    if (file.block_length_ > 0 &&
        (!follows || file.block_length_ + wanted > file.block_capacity_)) {
      if (const ResultCode code = HandOverFirst(file, where)) return code;
    }
    if (file.block_length_ == 0) file.block_start_ = file.position_;
    std::memcpy(file.block_ + file.block_length_, buffer, wanted);
    file.block_length_ += wanted;
    file.position_ += static_cast<int64_t>(wanted);
    return 0;
  }
  if (const ResultCode code = HandOverFirst(file, where)) return code;
  int err = 0;
  const size_t put =
      PutBytes(file, static_cast<const uint8_t*>(buffer), wanted, file.position_, err);
  file.position_ += static_cast<int64_t>(put);
  if (put == wanted) return 0;
  return FailIo(ShortWriteCode(file, put, err), where);
}

ResultCode WriteRecordBytesOrRestore(RecordFile& file, const void* buffer, const void* previous,
                                     bool* put_back, CallSite where) {
  // Written at once, so that a failure is met while the record can still
  // be put back.
  if (const ResultCode code = HandOverFirst(file, where)) return code;
  const int64_t at = file.position_;
  bool restored = true;
  ResultCode code;
  {
    SuspendIoCheck suspended;
    const BlockTransfers blocks = file.blocks_;
    if (WritesBehind(file)) file.blocks_ = BlockTransfers::kNone;
    code = WriteRecordBytes(file, buffer, where);
    file.blocks_ = blocks;
    if (code != 0 && file.open_ && !file.stream_) {
      // A failed write has changed the bytes it reports, and no others.
      const auto changed = static_cast<size_t>(file.position_ - at);
      // Best effort: what cannot be put back stays as the failed write left it.
      if (previous == nullptr) {
        restored = HostTruncate(file.fd_, at) == 0 || changed == 0;
        if (restored) TrimToLength(file, at);
      } else if (changed > 0) {
        int ignored = 0;
        restored =
            PutBytes(file, static_cast<const uint8_t*>(previous), changed, at, ignored) == changed;
      }
      file.position_ = at;
    }
  }
  if (put_back != nullptr) *put_back = restored;
  // The failure is reported only now, with the file put back.
  return code == 0 ? 0 : FailIo(code, where);
}

int32_t BytesIntoRecord(const RecordFile& file) {
  if (file.record_size_ <= 0) return 0;
  return static_cast<int32_t>(file.position_ % file.record_size_);
}

ResultCode AtEndOfFile(RecordFile& file, bool& at_end, CallSite where) {
  at_end = true;
  if (!file.open_) return FailIo(kFileNotOpen, where);
  if (const ResultCode code = HandOverFirst(file, where)) return code;
  // Bytes read ahead from the position on were in the file, which nothing
  // but this handle's own cuts makes shorter: no need to ask.
  if (AheadOfPosition(file) > 0) {
    at_end = false;
    return 0;
  }
  int64_t length = 0;
  if (const ResultCode code = FileLength(file, length, where)) return code;
  at_end = file.position_ >= length;
  return 0;
}

ResultCode TruncateRecordFile(RecordFile& file, int32_t records, CallSite where) {
  if (!file.open_) return FailIo(kFileNotOpen, where);
  if (file.stream_ || records < 0) return FailIo(kDeviceSeekError, where);
  if (file.read_only_) return FailIo(kAccessDenied, where);
  if (const ResultCode code = HandOverFirst(file, where)) return code;
  const int64_t length = static_cast<int64_t>(records) * file.record_size_;
  const int rc = HostTruncate(file.fd_, length);
  if (rc < 0) return FailIo(ResultFromErrno(-rc, IoDirection::kWrite, nullptr), where);
  TrimToLength(file, length);
  file.position_ = length;
  return 0;
}

ResultCode FlushRecordFile(RecordFile& file, CallSite where) {
  if (!file.open_) return FailIo(kFileNotOpen, where);
  if (file.stream_) return 0;
  if (const ResultCode code = HandOverFirst(file, where)) return code;
  const int rc = HostFsync(file.fd_);
  if (rc < 0) return FailIo(ResultFromErrno(-rc, IoDirection::kWrite, nullptr), where);
  // Records that never reached the file cannot reach the disk.
  if (file.held_failure_ != 0) return FailIo(file.held_failure_, where);
  return 0;
}

ResultCode CopyFileAttributes(RecordFile& file, RecordFile& model, CallSite where) {
  if (!file.open_ || !model.open_) return FailIo(kFileNotOpen, where);
  if (file.stream_ || model.stream_) return FailIo(kAccessDenied, where);
  // Written after the mode, the records could take set-id bits away again.
  if (const ResultCode code = HandOverFirst(file, where)) return code;
  HostFileInfo wanted;
  HostFileInfo own;
  int rc = HostFstat(model.fd_, wanted);
  if (rc == 0) rc = HostFstat(file.fd_, own);
  if (rc < 0) return FailIo(ResultFromErrno(-rc, IoDirection::kRead, nullptr), where);
  // Ownership first: changing the owner may clear set-id bits, which the
  // mode then puts back. The user is left alone when it is the right one
  // already, so that an owner who may not give files away can still set
  // their group.
  rc = HostFchown(file.fd_, own.uid == wanted.uid ? kHostSameId : wanted.uid, wanted.gid);
  if (rc == 0) rc = HostFchmod(file.fd_, wanted.mode);
  if (rc == 0) rc = HostFstat(file.fd_, own);
  if (rc < 0) return FailIo(ResultFromErrno(-rc, IoDirection::kOther, nullptr), where);
  // The host may take a bit away without a word (a set-group-id bit for a
  // group that this user is not in).
  if (own.uid != wanted.uid || own.gid != wanted.gid || own.mode != wanted.mode) {
    return FailIo(kAccessDenied, where);
  }
  return 0;
}

ResultCode CloseRecordFile(RecordFile& file, CallSite where) {
  if (!file.open_) return FailIo(kFileNotOpen, where);
  const ResultCode handed = HandOver(file);
  if (WritesBehind(file)) UnregisterHeldWrites(&file);
  if (!file.stream_) HostClose(file.fd_);
  file = RecordFile{};
  return handed == 0 ? 0 : FailIo(handed, where);
}

void UseBlockTransfers(RecordFile& file, BlockTransfers how, std::span<uint8_t> buffer) {
  if (!file.open_ || file.stream_ || file.blocks_ != BlockTransfers::kNone) return;
  if (how == BlockTransfers::kNone || buffer.empty()) return;
  if (how == BlockTransfers::kWriteBehind && !RegisterHeldWrites(&file, HandOverAtTheEnd)) return;
  file.blocks_ = how;
  file.block_ = buffer.data();
  file.block_capacity_ = buffer.size();
  file.block_start_ = file.position_;
  file.block_length_ = 0;
}

ResultCode WriteHeldRecords(RecordFile& file, CallSite where) {
  if (!file.open_) return FailIo(kFileNotOpen, where);
  return HandOverFirst(file, where);
}

void KeepRecordFileLength(RecordFile& file) {
  if (file.open_ && !file.stream_) file.length_kept_ = true;
}

}  // namespace kvn
