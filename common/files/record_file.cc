#include "common/files/record_file.h"

#include "common/files/error_map.h"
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
  }
  file.open_ = true;
  file.read_only_ = reads_only;
  file.record_size_ = record_size;
  return 0;
}

// The file's length in bytes, asked from the file system; a refusal is
// reported as the operation's failure.
ResultCode FileLength(const RecordFile& file, int64_t& length, const CallSite& where) {
  HostFileInfo info;
  const int rc = HostFstat(file.fd_, info);
  length = info.size;
  if (rc < 0) return FailIo(ResultFromErrno(-rc, IoDirection::kRead, nullptr), where);
  return 0;
}

// Hands `count` bytes to the file at `offset` (a stream: at its end) until
// all are taken or the file system takes no more. Returns how many it took;
// `err` is the errno of a refusal, 0 when none came.
size_t PutBytes(const RecordFile& file, const uint8_t* bytes, size_t count, int64_t offset,
                int& err) {
  return HostWriteAll(file.fd_, bytes, count, {.offset = file.stream_ ? -1 : offset}, err);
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
  int64_t length = 0;
  if (const ResultCode code = FileLength(file, length, where)) return code;
  const int64_t whole = length / file.record_size_;
  // A file that grew past the last record number since it was opened.
  if (whole > kMostRecords) return FailIo(kDeviceSeekError, where);
  count = static_cast<int32_t>(whole);
  return 0;
}

ResultCode RecordFileNames(RecordFile& file, uint64_t& names, CallSite where) {
  names = 1;
  if (!file.open_) return FailIo(kFileNotOpen, where);
  if (file.stream_) return 0;
  HostFileInfo info;
  if (const int rc = HostFstat(file.fd_, info); rc < 0) {
    return FailIo(ResultFromErrno(-rc, IoDirection::kRead, nullptr), where);
  }
  names = info.links;
  return 0;
}

ResultCode SeekRecord(RecordFile& file, int32_t index, CallSite where) {
  if (!file.open_) return FailIo(kFileNotOpen, where);
  if (file.stream_) return FailIo(kDeviceSeekError, where);
  if (index < 0) return FailIo(kDeviceSeekError, where);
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
  auto* bytes = static_cast<uint8_t*>(buffer);
  const size_t wanted = static_cast<size_t>(file.record_size_);
  size_t got = 0;
  int err = 0;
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
  int err = 0;
  const size_t put =
      PutBytes(file, static_cast<const uint8_t*>(buffer), wanted, file.position_, err);
  file.position_ += static_cast<int64_t>(put);
  if (put == wanted) return 0;
  return FailIo(ShortRecordWriteCode(file.record_size_, put, err), where);
}

ResultCode WriteRecordBytesOrRestore(RecordFile& file, const void* buffer, const void* previous,
                                     bool* put_back, CallSite where) {
  const int64_t at = file.position_;
  bool restored = true;
  ResultCode code;
  {
    SuspendIoCheck suspended;
    code = WriteRecordBytes(file, buffer, where);
    if (code != 0 && file.open_ && !file.stream_) {
      // A failed write has changed the bytes it reports, and no others.
      const auto changed = static_cast<size_t>(file.position_ - at);
      // Best effort: what cannot be put back stays as the failed write left it.
      if (previous == nullptr) {
        restored = HostTruncate(file.fd_, at) == 0 || changed == 0;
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
  int64_t length = 0;
  if (const ResultCode code = FileLength(file, length, where)) return code;
  at_end = file.position_ >= length;
  return 0;
}

ResultCode TruncateRecordFile(RecordFile& file, int32_t records, CallSite where) {
  if (!file.open_) return FailIo(kFileNotOpen, where);
  if (file.stream_ || records < 0) return FailIo(kDeviceSeekError, where);
  if (file.read_only_) return FailIo(kAccessDenied, where);
  const int64_t length = static_cast<int64_t>(records) * file.record_size_;
  const int rc = HostTruncate(file.fd_, length);
  if (rc < 0) return FailIo(ResultFromErrno(-rc, IoDirection::kWrite, nullptr), where);
  file.position_ = length;
  return 0;
}

ResultCode SyncRecordFileToDisk(RecordFile& file, CallSite where) {
  if (!file.open_) return FailIo(kFileNotOpen, where);
  if (file.stream_) return 0;
  const int rc = HostFsync(file.fd_);
  if (rc < 0) return FailIo(ResultFromErrno(-rc, IoDirection::kWrite, nullptr), where);
  return 0;
}

ResultCode GiveOwnerAndMode(int fd, int model) {
  HostFileInfo wanted;
  HostFileInfo own;
  int rc = HostFstat(model, wanted);
  if (rc == 0) rc = HostFstat(fd, own);
  if (rc < 0) return ResultFromErrno(-rc, IoDirection::kRead, nullptr);
  // Ownership first: changing the owner may clear set-id bits, which the
  // mode then puts back. The user is left alone when it is the right one
  // already, so that an owner who may not give files away can still set
  // their group.
  rc = HostFchown(fd, own.uid == wanted.uid ? kHostSameId : wanted.uid, wanted.gid);
  if (rc == 0) rc = HostFchmod(fd, wanted.mode);
  if (rc == 0) rc = HostFstat(fd, own);
  if (rc < 0) return ResultFromErrno(-rc, IoDirection::kOther, nullptr);
  // The host may take a bit away without a word (a set-group-id bit for a
  // group that this user is not in).
  if (own.uid != wanted.uid || own.gid != wanted.gid || own.mode != wanted.mode) {
    return kAccessDenied;
  }
  return 0;
}

ResultCode CopyFileAttributes(RecordFile& file, RecordFile& model, CallSite where) {
  if (!file.open_ || !model.open_) return FailIo(kFileNotOpen, where);
  if (file.stream_ || model.stream_) return FailIo(kAccessDenied, where);
  const ResultCode code = GiveOwnerAndMode(file.fd_, model.fd_);
  return code == 0 ? 0 : FailIo(code, where);
}

ResultCode CloseRecordFile(RecordFile& file, CallSite where) {
  if (!file.open_) return FailIo(kFileNotOpen, where);
  if (!file.stream_) HostClose(file.fd_);
  file = RecordFile{};
  return 0;
}

ResultCode ShortRecordWriteCode(int32_t record_size, size_t put, int err) {
  // A medium that takes part of a record is full whatever it says next.
  if (put % static_cast<size_t>(record_size) != 0 || err == 0) return kDiskWriteError;
  return ResultFromErrno(err, IoDirection::kWrite, nullptr);
}

}  // namespace kvn
