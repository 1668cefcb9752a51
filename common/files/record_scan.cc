/*
 * Copies records out of a block read ahead and refills the block once the handle's position
 * reaches its end. That position advances by the bytes copied, not by those read ahead, so it
 * stays just behind the last record. The first outcome other than a record is kept and repeated to
 * later calls.
 */
#include "common/files/record_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/files/error_map.h"
#include "common/host/break_signal.h"
#include "common/host/host_file.h"

namespace kvn {

RecordScan::RecordScan(RecordFile& file, std::span<uint8_t> buffer)
    : file_(file), buffer_(buffer), start_(file.position_) {}

ScanStep RecordScan::ReadRecordBytes(void* record, CallSite where) {
  if (ended_ != ScanStep::kRecord) return ended_;
  if (!file_.open_) {
    failure_ = FailIo(kFileNotOpen, where);
    return ended_ = ScanStep::kFailed;
  }
  if (BreakRequested()) return ended_ = ScanStep::kStopped;
  auto* bytes = static_cast<uint8_t*>(record);
  const size_t wanted = static_cast<size_t>(file_.record_size_);
  const int64_t from = file_.position_;
  size_t got = 0;
  int err = 0;
  while (got < wanted) {
    const int64_t held_end = start_ + static_cast<int64_t>(held_);
    if (file_.position_ >= held_end) {
      // One large read from the position on; the host makes a read that a
      // signal interrupted again, but for the break key's.
      const int64_t n = file_.stream_
                            ? HostRead(file_.fd_, buffer_.data(), buffer_.size())
                            : HostPread(file_.fd_, buffer_.data(), buffer_.size(), file_.position_);
      start_ = file_.position_;
      held_ = 0;
      // The old block's tail may already have moved the position into this record.
      if (n == -EINTR) {
        // Stopped between two records, as if the key came before the read.
        file_.position_ = from;
        return ended_ = ScanStep::kStopped;
      }
      if (n < 0) {
        err = static_cast<int>(-n);
        break;
      }
      if (n == 0) break;
      held_ = static_cast<size_t>(n);
    }
    const size_t offset = static_cast<size_t>(file_.position_ - start_);
    // A record may straddle blocks: with 100-byte records and a 250-byte block, the third takes 50
    // bytes here and 50 after a refill.
    const size_t take = std::min(held_ - offset, wanted - got);
    std::memcpy(bytes + got, buffer_.data() + offset, take);
    got += take;
    file_.position_ += static_cast<int64_t>(take);
  }
  if (got == wanted) return ScanStep::kRecord;
  if (got == 0 && err == 0) return ended_ = ScanStep::kEnd;
  // With no errno, some bytes came but too few for a record; the position stays behind them.
  failure_ =
      FailIo(err != 0 ? ResultFromErrno(err, IoDirection::kRead, nullptr) : kDiskReadError, where);
  return ended_ = ScanStep::kFailed;
}

}  // namespace kvn
