#include "dailymaint/compact_file.h"

#include "common/console/console.h"
#include "common/files/extended_attributes.h"
#include "common/files/record_file.h"
#include "common/files/whole_file.h"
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

// Copies every kept record of `file` into `scrap`. True when the whole file
// was read and every kept record written (the last of them handed over to
// the copy before the end of the file is taken as the end of the copy).
bool CopyKeptRecords(CompactedFile which, RecordFile& file, RecordFile& scrap, const char* name,
                     StepFailure& failure) {
  const bool messages = which == CompactedFile::kMessages;
  CompactionBuffer buffer{};
  int32_t k = 0;  // 0-based position of the record just read
  for (;;) {
    bool at_end = true;
    if (NoteFailure(failure, AtEndOfFile(file, at_end), "read", name) != 0) return false;
    if (at_end) {
      return NoteFailure(failure, WriteHeldRecords(scrap), "write", kScrapFileName) == 0;
    }
    if (NoteReadFailure(failure, ReadRecord(file, buffer), file, "rebuild", name) != 0) {
      return false;
    }
    if (!messages) PutChar('.');
    const bool keep = Kept(which, buffer);
    if (keep && NoteFailure(failure, WriteRecord(scrap, buffer), "write", kScrapFileName) != 0) {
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

  RecordFile file;
  if (NoteFailure(failure, OpenFailure(OpenRecordFile(file, name, size), file, "open", name)) ==
      0) {
    RecordFile scrap;
    if (NoteFailure(failure, CreateScratchRecordFile(scrap, kScrapFileName, size), "create",
                    kScrapFileName) == 0) {
      KeepRecordFileLength(file);
      UseBlockTransfers(file, BlockTransfers::kReadAhead, read_blocks);
      UseBlockTransfers(scrap, BlockTransfers::kWriteBehind, write_blocks);
      bool whole = CopyKeptRecords(which, file, scrap, name, failure);
      if (!messages) EndLine();
      // The copy must serve exactly whoever could use the original (the
      // game may run as another user than the operator, and an access
      // control list may let it in), or not take its place; and it must be
      // on the disk before its name is: a rename that reaches the disk
      // first would leave an empty or zero-filled file after a power cut.
      whole = whole &&
              NoteFailure(failure, CopyFileAttributes(scrap, file), "keep the owner of", name) == 0;
      whole = whole && NoteFailure(failure, CopyExtendedAttributes(scrap, file),
                                   "keep the extended attributes of", name) == 0;
      whole = whole && NoteFailure(failure, FlushRecordFile(scrap), "flush", kScrapFileName) == 0;
      CloseRecordFile(scrap);
      CloseRecordFile(file);
      if (!whole || NoteFailure(failure, ReplaceFile(kScrapFileName, name), "replace", name) != 0) {
        NoteFailure(failure, EraseFile(kScrapFileName), "erase", kScrapFileName);
      }
    } else {
      CloseRecordFile(file);
    }
  }
  return NoteFailure(first, failure);
}

}  // namespace kvn
