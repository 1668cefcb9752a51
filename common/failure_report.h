// The first failure of an unattended run, and the line that names it.
//
// The unchecked programs show nothing on the screen once a file operation
// has failed, so a run started by a scheduler would end looking like a good
// one. Each such program notes the first failed step and, at its end, writes
// one line on the standard error stream and ends with that failure's code:
//   dailymaint: cannot open KVNMAIL.DAT: file not found (code 2)
#pragma once

#include <cstdio>

#include "common/io_result.h"

namespace kvn {

struct StepFailure {
  ResultCode code = 0;    // 0: no failure noted
  const char* step = "";  // what could not be done, e.g. "open", "write"
  const char* file = "";  // the game's name of the file
};

// Notes a failure when `code` is not 0 and none is noted yet; returns `code`.
ResultCode NoteFailure(StepFailure& first, ResultCode code, const char* step, const char* file);

// Writes "<program>: cannot <step> <file>: <meaning> (code <code>)" and a
// line end to `out`, and flushes it.
void WriteFailureLine(std::FILE* out, const char* program, const StepFailure& failure);

}  // namespace kvn
