// How a subcommand of gamefiles ends: its exit codes, and the one line on
// standard error that names a failure,
//   gamefiles: cannot back up KVNMAIL.DAT: file not found (code 2)
//   gamefiles: cannot use /srv as DEST: other users may write it (code 5)
// where the reason, when there is one, is said in place of the code's
// meaning; names in it are shown as Shown() shows them.
#pragma once

#include <cstdio>
#include <string>

#include "common/files/io_result.h"

namespace kvn {

inline constexpr int kExitWarnings = 1;  // check: warnings only; export: a partial last record
inline constexpr int kExitNightWouldFail = 2;  // check
// restore: the snapshot is refused (its MANIFEST or a file does not hold),
// and nothing was changed (EX_DATAERR).
inline constexpr int kExitSnapshotRefused = 65;
inline constexpr int kExitBreak = 255;

// The work was stopped by the break key: no line, exit code 255. Never a
// code of the file layer, which end at 162.
inline constexpr ResultCode kStoppedByBreak = 255;
// A copy that does not read back as it was written (the data error of the
// file layer's device failures).
inline constexpr ResultCode kCopyDiffers = 154;

struct Failure {
  ResultCode code = 0;  // 0: none
  std::string what;     // what could not be done: "back up KVNMAIL.DAT"
  std::string reason;   // when set, said in place of the code's meaning
};

// Writes the failure's line (none after the break key) and returns the
// exit code it ends with: the code itself, 255 after the break key.
int EndWithFailure(std::FILE* errors, const Failure& failure);
// "gamefiles: warning: <text>", for what does not stop the work.
void WriteWarning(std::FILE* errors, const std::string& text);

}  // namespace kvn
