/*
 * Gathers what went wrong in a run into one StepFailure and prints it as a single line. The
 * NoteFailure overloads fill the caller's `first` only while its code is 0, and hand back the code
 * they were given whether or not they stored it. OpenFailure only builds a value, which the caller
 * has to note itself. The line shows a stored reason in preference to the general meaning of the
 * code.
 */
#include "common/files/failure_report.h"

#include <cstring>

#include "common/files/record_file.h"

namespace kvn {

ResultCode NoteFailure(StepFailure& first, ResultCode code, const char* step, const char* file) {
  if (code != 0 && first.code == 0) first = StepFailure{code, step, file};
  return code;
}

ResultCode NoteFailure(StepFailure& first, const StepFailure& failure) {
  if (failure.code != 0 && first.code == 0) first = failure;
  return failure.code;
}

ResultCode NoteReadFailure(StepFailure& first, ResultCode code, const RecordFile& file,
                           const char* step, const char* name) {
  const int32_t partial = BytesIntoRecord(file);
  // Only kDiskReadError with a nonzero partial count gets the partial-record reason and the
  // caller's `step`; any other outcome, success included, goes on as a plain "read".
  if (code != kDiskReadError || partial == 0) return NoteFailure(first, code, "read", name);
  StepFailure failure{code, step, name};
  std::snprintf(failure.reason, sizeof failure.reason, "it ends in a partial record of %d byte%s",
                static_cast<int>(partial), partial == 1 ? "" : "s");
  return NoteFailure(first, failure);
}

StepFailure OpenFailure(ResultCode code, const RecordFile& file, const char* step,
                        const char* name) {
  StepFailure failure{code, step, name};
  // On success the refusal held in `file` is not looked at, so no reason is written for a code of
  // 0.
  if (code == 0) return failure;
  switch (file.refusal_) {
    case RefusalReason::kNone:
      break;
    case RefusalReason::kSymbolicLink:
      std::snprintf(failure.reason, sizeof failure.reason, "it is a symbolic link");
      break;
    case RefusalReason::kNotRegular:
      std::snprintf(failure.reason, sizeof failure.reason, "it is not a regular file");
      break;
    case RefusalReason::kSecondNames:
      std::snprintf(failure.reason, sizeof failure.reason,
                    "it has %llu names; a change would reach them all",
                    static_cast<unsigned long long>(file.names_));
      break;
    case RefusalReason::kBeyondRecordNumbers:
      std::snprintf(failure.reason, sizeof failure.reason,
                    "it holds more records than a record number can reach");
      break;
  }
  return failure;
}

void NoteDamagedRecord(StepFailure& first, const char* what, int64_t number) {
  // Damage has its own first-wins test, on its text and not on the code, so it can be noted before
  // a failure, after one or without one.
  if (first.damage[0] != '\0') return;
  std::snprintf(first.damage, sizeof first.damage, "%s %lld may be damaged", what,
                static_cast<long long>(number));
}

void WriteFailureLine(std::FILE* out, const char* program, const StepFailure& failure) {
  const char* meaning =
      failure.reason[0] != '\0' ? failure.reason : ResultCodeMeaning(failure.code);
  // The game's names are DOS names, in which "SCRAP." is the file SCRAP
  // without an extension: the line names the file as it is found on disk.
  int name_length = static_cast<int>(std::strlen(failure.file));
  // "SCRAP." has length 6 and is printed as its first 5 characters; a name that is only a dot
  // keeps it.
  if (name_length > 1 && failure.file[name_length - 1] == '.') --name_length;
  std::fprintf(out, "%s: cannot %s %.*s: %s (code %u)%s%s\n", program, failure.step, name_length,
               failure.file, meaning, static_cast<unsigned>(failure.code.value()),
               failure.damage[0] != '\0' ? "; " : "", failure.damage);
  std::fflush(out);
}

}  // namespace kvn
