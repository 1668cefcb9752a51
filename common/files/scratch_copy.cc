#include "common/files/scratch_copy.h"

#include <cstring>

#include "common/files/extended_attributes.h"
#include "common/files/whole_file.h"
#include "common/host/host_file.h"

namespace kvn {

ScratchCopy::~ScratchCopy() {
  StepFailure unheard;  // the owner of the copy did not look: it has gone
  Abandon(unheard);
}

ResultCode ScratchCopy::Create(const char* name, int32_t record_size, std::span<uint8_t> buffer,
                               CallSite where) {
  if (buffer.size() < static_cast<size_t>(record_size)) std::abort();
  StepFailure unheard;
  Abandon(unheard);  // a copy made before and not ended
  name_ = name;
  buffer_ = buffer;
  gathered_ = 0;
  failed_ = 0;
  return CreateScratchRecordFile(file_, name, record_size, where);
}

ResultCode ScratchCopy::WriteGathered(const CallSite& where) {
  if (gathered_ == 0) return 0;
  const size_t wanted = gathered_;
  gathered_ = 0;
  int err = 0;
  const size_t put =
      HostWriteAll(file_.fd_, buffer_.data(), wanted, {.offset = file_.position_}, err);
  file_.position_ += static_cast<int64_t>(put);
  if (put == wanted) return 0;
  failed_ = ShortRecordWriteCode(file_.record_size_, put, err);
  return FailIo(failed_, where);
}

ResultCode ScratchCopy::WriteRecordBytes(const void* record, CallSite where) {
  if (!file_.open_) return FailIo(kFileNotOpen, where);
  if (failed_ != 0) return FailIo(failed_, where);
  const size_t size = static_cast<size_t>(file_.record_size_);
  if (gathered_ + size > buffer_.size()) {
    if (const ResultCode code = WriteGathered(where)) return code;
  }
  std::memcpy(buffer_.data() + gathered_, record, size);
  gathered_ += size;
  return 0;
}

ResultCode ScratchCopy::Commit(RecordFile& original, const char* original_name,
                               StepFailure& failure) {
  StepFailure met;
  if (!file_.open_) {
    NoteFailure(met, FailIo(kFileNotOpen, CallSite::current()), "write", name_);
  } else if (failed_ != 0) {
    NoteFailure(met, failed_, "write", name_);
  } else if (NoteFailure(met, WriteGathered(CallSite::current()), "write", name_) == 0 &&
             // The copy must serve exactly whoever could use the original
             // (the game may run as another user than the operator, and an
             // access control list may let it in), or not take its place.
             NoteFailure(met, CopyFileAttributes(file_, original), "keep the owner of",
                         original_name) == 0 &&
             NoteFailure(met, CopyExtendedAttributes(file_, original),
                         "keep the extended attributes of", original_name) == 0 &&
             // On the disk before its name is: a rename that reached the
             // disk first would leave an empty or zero-filled file after a
             // power cut.
             NoteFailure(met, SyncRecordFileToDisk(file_), "flush", name_) == 0) {
    CloseRecordFile(file_);
    if (NoteFailure(met, ReplaceFile(name_, original_name), "replace", original_name) == 0) {
      return 0;
    }
    // After a refused rename the copy is still there; after a failed flush
    // of the folder it has the original's name already, and nothing is
    // left to erase.
    EraseFile(name_);
    return NoteFailure(failure, met);
  }
  Abandon(met);
  return NoteFailure(failure, met);
}

void ScratchCopy::Abandon(StepFailure& failure) {
  if (!file_.open_) return;
  CloseRecordFile(file_);
  gathered_ = 0;
  NoteFailure(failure, EraseFile(name_), "erase", name_);
}

}  // namespace kvn
