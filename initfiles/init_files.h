// The base file initializer: creates "KVNPLAY.DAT", "KVNSPY.DAT" and
// "KVNMAIL.DAT" in the current directory, each empty (an existing one is
// cut to length 0, without warning), in that order. It shows one line,
// "Initializing base files.", before any file work, and touches no other
// file.
//
// A file that cannot be created stays as it was (an existing one keeps its
// records, a missing one stays missing), and the other files are created
// all the same. For each such file one line goes to the standard error
// stream, in the terminal's own mode (the console gives it back first), and
// the program ends with the code of the first failure (0 when all three
// were created), so that a partial run is noticed.
#pragma once

#include <cstdio>

#include "common/files/failure_report.h"

namespace kvn {

// The program: the game's lock for a day program, held to the end
// (LockGameForDayOrEnd: another day program at work ends it at once, with
// nothing shown or changed; any other holder is waited for), unchecked
// mode, the console on the standard streams, the work, and the end with the
// first failure's code.
[[noreturn]] void RunBaseFileInitializer();

// The work on a started console: shows the line, creates the three files,
// writes a line to `errors` for every file that could not be created, and
// returns the first failure (code 0 when there was none).
StepFailure InitializeBaseFiles(std::FILE* errors);

}  // namespace kvn
