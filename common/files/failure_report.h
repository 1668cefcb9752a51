// The first failure of an unattended run, and the line that names it.
//
// The unchecked programs show nothing on the screen once a file operation
// has failed, so a run started by a scheduler would end looking like a good
// one. Each such program notes the first failed step and, at its end, writes
// one line on the standard error stream and ends with that failure's code:
//   dailymaint: cannot open KVNMAIL.DAT: file not found (code 2)
// Where the file itself stopped the step, the line says why instead of the
// code's meaning, and where a record may have been left damaged, the line
// names it behind the code, so that the operator knows what to mend:
//   dailymaint: cannot rebuild KVNMAIL.DAT: it ends in a partial record of 3 bytes (code 100)
//   dailymaint: cannot open KVNPLAY.DAT: it has 2 names; a change would reach them all (code 5)
//   dailymaint: cannot write KVNPLAY.DAT: disk write error (code 101); country 17 may be damaged
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/files/io_result.h"

namespace kvn {

struct RecordFile;

struct StepFailure {
  ResultCode code = 0;    // 0: no failure noted
  const char* step = "";  // what could not be done, e.g. "open", "write"
  const char* file = "";  // the game's name of the file
  char reason[96] = "";   // when set, said in place of the code's meaning
  char damage[64] = "";   // when set, said behind the code
};

// Notes a failure when `code` is not 0 and none is noted yet; returns `code`.
ResultCode NoteFailure(StepFailure& first, ResultCode code, const char* step, const char* file);
// The same for a failure with its reason and damage.
ResultCode NoteFailure(StepFailure& first, const StepFailure& failure);

// Notes the failure `code` of a ReadRecord on `file`, the game's `name`. A
// read that met a trailing partial record (code 100 with some bytes
// arrived) is noted as what stops `step`: "cannot <step> <name>: it ends
// in a partial record of N bytes"; any other failure as "cannot read".
ResultCode NoteReadFailure(StepFailure& first, ResultCode code, const RecordFile& file,
                           const char* step, const char* name);

// The failure `code` of an open or create of `file`, the game's `name`,
// for `step`: where the file layer kept a reason on the handle, it is said
// in place of the code's meaning ("it is a symbolic link", "it is not a
// regular file", "it has N names; a change would reach them all", "it
// holds more records than a record number can reach"). Code 0: no failure.
StepFailure OpenFailure(ResultCode code, const RecordFile& file, const char* step,
                        const char* name);

// Names `what` `number` ("country 17") as a record that may be damaged, on
// the line of the failure noted first, whichever failure that is: a record
// left part old and part new must reach the operator. One record is named.
void NoteDamagedRecord(StepFailure& first, const char* what, int64_t number);

// Writes "<program>: cannot <step> <file>: <meaning> (code <code>)", with
// the reason for the meaning and "; <damage>" behind where they are set,
// and a line end to `out`, and flushes it. The file is named as on disk:
// "SCRAP." is written SCRAP.
void WriteFailureLine(std::FILE* out, const char* program, const StepFailure& failure);

}  // namespace kvn
