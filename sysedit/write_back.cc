#include "sysedit/write_back.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/console/console.h"
#include "common/records/player_record.h"
#include "sysedit/edit_lock.h"

namespace kvn {
namespace {

bool SameBytes(const uint8_t* a, const uint8_t* b, const RecordFieldBytes& field) {
  return std::memcmp(a + field.offset, b + field.offset, field.size) == 0;
}

// One line about record `number`, then the menu follows.
void SayNothingWritten(const WrittenRecordKind& kind, int32_t number, const char* what) {
  char line[160];
  std::snprintf(line, sizeof line, "%s %d%s; nothing was written.", kind.name,
                static_cast<int>(number), what);
  PutText(line);
  EndLine();
}

}  // namespace

RecordMerge MergeRecord(std::span<const RecordFieldBytes> fields, const uint8_t* start,
                        const uint8_t* mine, const uint8_t* now, uint8_t* out) {
  RecordMerge merge;
  size_t size = 0;
  for (const RecordFieldBytes& field : fields) size += field.size;
  if (std::memcmp(start, now, size) == 0) {
    std::memcpy(out, mine, size);
    return merge;
  }
  merge.outcome = MergeOutcome::kMerged;
  for (const RecordFieldBytes& field : fields) {
    const bool operator_changed = !SameBytes(mine, start, field);
    if (operator_changed && !SameBytes(now, start, field) && !SameBytes(now, mine, field)) {
      merge.outcome = MergeOutcome::kConflict;
      merge.conflict = &field;
      return merge;
    }
    const uint8_t* from = operator_changed ? mine : now;
    std::memcpy(out + field.offset, from + field.offset, field.size);
  }
  return merge;
}

bool WriteBackRecord(RecordFile& file, const WrittenRecordKind& kind, int32_t number,
                     const uint8_t* start, const uint8_t* mine, int64_t lock_wait_ms) {
  size_t size = 0;
  for (const RecordFieldBytes& field : kind.fields) size += field.size;
  // The kind must be the file's: its fields cover the file's records.
  if (!file.open_ || static_cast<size_t>(file.record_size_) != size || size > kPlayerRecordSize) {
    std::abort();
  }
  GameLock lock;
  if (!LockGameForEdit(lock, lock_wait_ms)) return false;
  bool written = false;
  // Decided on the handle: after a rename over it (the night's rebuild, a
  // restore) its file has no name left, and record `number` there is no
  // record of the game's any more.
  uint64_t names = 1;
  int32_t count = 0;
  if (RecordFileNames(file, names) == 0 && names == 0) {
    SayNothingWritten(kind, number, "'s file was replaced by another program");
  } else if (RecordCount(file, count) == 0 && number > count) {
    SayNothingWritten(kind, number, " was removed by another program");
  } else {
    uint8_t now[kPlayerRecordSize];
    uint8_t out[kPlayerRecordSize];
    SeekRecord(file, number - 1);
    ReadRecordBytes(file, now);
    const RecordMerge merge = MergeRecord(kind.fields, start, mine, now, out);
    if (merge.outcome == MergeOutcome::kConflict) {
      char field[48];
      FormatFieldName(*merge.conflict, field, sizeof field);
      char what[96];
      std::snprintf(what, sizeof what, " was changed by another program (%s)", field);
      SayNothingWritten(kind, number, what);
    } else {
      // The whole record, to where it was read; a write cut short is
      // overwritten with the record as the file held it.
      SeekRecord(file, number - 1);
      WriteRecordBytesOrRestore(file, out, now);
      written = true;
    }
  }
  UnlockGame(lock);
  return written;
}

}  // namespace kvn
