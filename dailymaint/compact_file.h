// Rebuilding the message or spy file without its marked records.
//
// The file is read ahead (RecordScan) and the copy written behind
// (ScratchCopy) in blocks of fixed buffers (kDailyBlockBytes each), so that
// the rebuild costs a few large transfers and no memory that grows with the
// file; the run is the only writer of both.
//
// The kept records are copied, in their order, into "SCRAP.", a new file of
// the run's own (whatever lay under that name, a symbolic link included, is
// removed first; a folder there stops the rebuild), which then takes the
// original's place in one step of the copy's (ScratchCopy::Commit): the
// copy is given the original's owner, group, permission bits, access
// control list and other extended attributes, flushed to the disk, closed,
// and renamed over the original. So at no moment, whatever stops the run,
// is the file missing or partial under its name.
//
// The original is replaced only when every record of it was read, every
// kept record written, and the copy has exactly the original's owner, group
// and permission bits (else "cannot keep the owner of" it, code 5) and
// extended attributes (else "cannot keep the extended attributes of" it);
// otherwise it stays exactly as it was and "SCRAP." is removed. A read that
// fails never puts a record into the copy. The break key stops the rebuild
// before its next record, and the run ends (255) only once the copy is
// removed: no "SCRAP." is left beside the file. A file that cannot be
// opened is left alone, and a missing one is not created. The file is
// rebuilt on every run, also when nothing is removed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/files/failure_report.h"
#include "common/files/io_result.h"

namespace kvn {

// The size of each of the daily run's block buffers.
inline constexpr size_t kDailyBlockBytes = 64 * 1024;

enum class CompactedFile : uint8_t {
  kMessages,  // "KVNMAIL.DAT": drops ToCountry -1; one line per removed message
  kSpies,     // "KVNSPY.DAT": drops NumberAlive 0; one dot per record read
};

// Compacts one file with its screen progress:
//  - messages: "Deleting message #" and k, the removed message's 1-based
//    position in the file as it stood, on a line of its own;
//  - spies: a "." for every record read, kept or not, then a line end.
// Notes its first failure in `first` (when none is noted there yet) and
// returns its code, 0 when the file was replaced.
ResultCode CompactRecordFile(CompactedFile which, StepFailure& first);

}  // namespace kvn
