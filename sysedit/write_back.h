// The editors' write-back of a record that the operator changed: the
// country editor's and the spy and message editors' (not an added record,
// which is appended under the lock after the answers). The record was read
// at the start of the edit without the lock, and the operator may have
// worked on it for hours; meanwhile another program may have changed it
// (the night's aging, the game program), cut its file or replaced it.
//
// So the write-back takes the game's lock (waiting for it, edit_lock.h),
// looks at the file again through the handle that read the record (the
// name is never looked up again), and reads the record again:
//  - unchanged since the start of the edit: the operator's copy is written
//    whole, byte for byte;
//  - changed by another program: the two are merged field by field
//    (record_field_table.h): the operator's changed fields (their bytes
//    differ from those read at the start) from the operator's copy, every
//    other field from the file as it is now; that record is written whole;
//  - a field changed on both sides (its bytes in the file differ from the
//    start and from the operator's): nothing is written, and one line
//    names the record and the field,
//      Country 3 was changed by another program (Money); nothing was written.
//  - the file replaced by another (the handle's file has no name left) or
//    the record no longer in it (the file cut): nothing is written, and
//    one line says so,
//      Message 5's file was replaced by another program; nothing was written.
//      Message 5 was removed by another program; nothing was written.
// Then the lock is released and the action returns to the menu. None of
// these is a failure; a failed file operation ends the program with the
// run-time error report, as everywhere in the editor.
//
// Against our programs, which take the lock, this closes the window in
// which a change could be lost. Against the game program, which knows
// nothing of the lock, and where the file system offers no locks, it
// narrows it to the moment between the second read and the write.
#pragma once

#include <cstdint>
#include <span>

#include "common/files/game_lock.h"
#include "common/files/record_file.h"
#include "common/records/record_field_table.h"

namespace kvn {

// What kind of record an editor writes back.
struct WrittenRecordKind {
  const char* name;  // "Country", "Spy record", "Message": the lines begin with it
  std::span<const RecordFieldBytes> fields;
};

inline constexpr WrittenRecordKind kWrittenCountry = {"Country", kPlayerFields};
inline constexpr WrittenRecordKind kWrittenSpyRecord = {"Spy record", kSpyFields};
inline constexpr WrittenRecordKind kWrittenMessage = {"Message", kMessageFields};

enum class MergeOutcome : unsigned char {
  kUnchanged,  // the file holds the record as it was read: `out` is the operator's copy
  kMerged,     // another program changed other fields: `out` holds both changes
  kConflict,   // `conflict` was changed on both sides: `out` is not to be written
};

struct RecordMerge {
  MergeOutcome outcome = MergeOutcome::kUnchanged;
  const RecordFieldBytes* conflict = nullptr;  // the first such field in the layout
};

// Merges the operator's copy `mine` and the file's record `now`, both
// changed from `start`, into `out`, field by field; every buffer holds the
// record's bytes, which `fields` cover whole.
RecordMerge MergeRecord(std::span<const RecordFieldBytes> fields, const uint8_t* start,
                        const uint8_t* mine, const uint8_t* now, uint8_t* out);

// Writes record `number` (1-based) of the open `file` back as told above:
// `start` is the record as the edit read it, `mine` the operator's copy,
// each of the file's record size (at most kPlayerRecordSize). Returns true
// when a record was written. `lock_wait_ms` is the longest wait for the
// lock.
bool WriteBackRecord(RecordFile& file, const WrittenRecordKind& kind, int32_t number,
                     const uint8_t* start, const uint8_t* mine,
                     int64_t lock_wait_ms = kGameLockWaitLimitMs);

}  // namespace kvn
