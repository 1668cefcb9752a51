/*
 * Keeps the first nonzero code in a record the caller owns, so that later failures cannot replace
 * it, and prints that record as one flushed line.
 */
#include "common/failure_report.h"

namespace kvn {

ResultCode NoteFailure(StepFailure& first, ResultCode code, const char* step, const char* file) {
  if (code != 0 && first.code == 0) first = StepFailure{code, step, file};
  return code;
}

void WriteFailureLine(std::FILE* out, const char* program, const StepFailure& failure) {
  std::fprintf(out, "%s: cannot %s %s: %s (code %u)\n", program, failure.step, failure.file,
               ResultCodeMeaning(failure.code), static_cast<unsigned>(failure.code));
  std::fflush(out);
}

}  // namespace kvn
