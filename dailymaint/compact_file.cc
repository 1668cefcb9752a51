#include "dailymaint/compact_file.h"

#include "common/console/console.h"
#include "common/files/record_file.h"
#include "common/files/record_scan.h"
#include "common/files/scratch_copy.h"
#include "common/files/transfer_break.h"
#include "common/records/field_codec.h"
#include "common/records/file_names.h"
#include "common/records/spy_message_records.h"

namespace kvn {
namespace {

uint8_t read_blocks[kDailyBlockBytes];
uint8_t write_blocks[kDailyBlockBytes];

// One buffer for either kind; the file's record size says how much is used.
union CompactionBuffer {
  MessageRecord message;
  SpyRecord spy;
};

bool Kept(CompactedFile which, const CompactionBuffer& buffer) {
  if (which == CompactedFile::kMessages) {
    return Load16(buffer.message.ToCountry) != kDeletedAddressee;
  }
  return Load16(buffer.spy.NumberAlive) != kDeadGroup;
}

// Copies every kept record that `scan` hands out of `file`, the game's
// `name`, into `copy`, with the progress on the screen. True when the whole
// file was read and the copy took every kept record; `stopped` is set when
// the break key stopped the scan.
bool CopyKeptRecords(CompactedFile which, RecordScan& scan, const RecordFile& file,
                     ScratchCopy& copy, const char* name, StepFailure& failure, bool& stopped) {
  const bool messages = which == CompactedFile::kMessages;
  CompactionBuffer buffer{};
  int32_t k = 0;  // 0-based position of the record just read
  for (;;) {
    const ScanStep step = scan.ReadRecord(buffer);
    if (step == ScanStep::kEnd) return true;
    if (step == ScanStep::kStopped) {
      stopped = true;
      return false;
    }
    if (step == ScanStep::kFailed) {
      NoteReadFailure(failure, scan.failure(), file, "rebuild", name);
      return false;
    }
    if (!messages) PutChar('.');
    const bool keep = Kept(which, buffer);
    if (keep && NoteFailure(failure, copy.WriteRecord(buffer), "write", kScrapFileName) != 0) {
      return false;
    }
    if (messages && !keep) {
      OutputGroup line;  // the line reaches the screen in one piece
      PutText("Deleting message #");
      PutNumber(k + 1);
      EndLine();
    }
    ++k;
  }
}

}  // namespace

ResultCode CompactRecordFile(CompactedFile which, StepFailure& first) {
  const bool messages = which == CompactedFile::kMessages;
  const char* name = messages ? kMailFileName : kSpyFileName;
  const int32_t size = messages ? kMessageRecordSize : kSpyRecordSize;
  StepFailure failure;
  bool stopped = false;

  RecordFile file;
  if (NoteFailure(failure, OpenFailure(OpenRecordFile(file, name, size), file, "open", name)) ==
      0) {
    {
      // From the copy's creation to its end the break key cannot end the
      // program: the scan stops at it, the copy is abandoned, and only then
      // does the key end the run.
      DeferredBreak deferred;
      ScratchCopy copy;
      if (NoteFailure(failure, copy.Create(kScrapFileName, size, write_blocks), "create",
                      kScrapFileName) == 0) {
        RecordScan scan(file, read_blocks);
        const bool whole = CopyKeptRecords(which, scan, file, copy, name, failure, stopped);
        if (!messages && !stopped) EndLine();
        if (whole) {
          copy.Commit(file, name, failure);
        } else {
          copy.Abandon(failure);
        }
      }
    }
    CloseRecordFile(file);
  }
  // A run whose output stopped at a failure shows nothing that could end
  // it: the break key ends it here, with the files put right.
  if (stopped) HonourBreak();
  return NoteFailure(first, failure);
}

}  // namespace kvn
