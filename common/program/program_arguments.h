// The command line of our programs, looked at first thing, before the
// console starts (so the terminal's mode is not touched) and before any file
// is looked at:
//  - no argument: the program runs;
//  - "--help" alone: the usage on the standard output, exit code 0;
//  - "--version" alone: "<program> <version>" on the standard output, 0;
//  - anything else ("-h", "--help extra", "--", an empty argument): one line
//    on the standard error naming the first argument not accepted,
//      sysedit: unknown argument '-h'; try 'sysedit --help'
//    and exit code 64, which is no result code of the file layer.
// A usage or version that cannot be written ends with 74, after a line on
// the standard error, so that a failed write never passes for an answer.
#pragma once

#include <cstdio>

namespace kvn {

inline constexpr int kExitUsage = 64;    // a wrong argument (as sysexits has it)
inline constexpr int kExitIoError = 74;  // the answer could not be written

// What a program's --help tells beside the lines every program shares
// (the synopsis, the two options and where the manual page is).
struct ProgramUsage {
  const char* program;      // "sysedit"
  const char* summary;      // what it does, to the files of which folder
  const char* exit_status;  // its exit codes
};

struct ArgumentsAnswer {
  bool run = false;   // no argument: the program is to run
  int exit_code = 0;  // otherwise the code to end with, all written
};

// Looks at `argv` (argc entries, the program's own name first). Writes the
// usage or the version to `out`, a refusal to `errors`.
[[nodiscard]] ArgumentsAnswer ReadArguments(int argc, const char* const* argv,
                                            const ProgramUsage& usage, std::FILE* out,
                                            std::FILE* errors);

}  // namespace kvn
