// The command line of gamefiles: a subcommand and its arguments, looked at
// before any file, as the other programs look at theirs:
//   gamefiles check [--json]
//   gamefiles backup DEST [--keep N]
//   gamefiles restore SNAPSHOT [--from-other-folder]
//   gamefiles export players|spies|messages [--format csv|jsonl]
// "--help" alone, or as a subcommand's only argument, writes that usage on
// the standard output (exit 0); "--version" alone the program's name and
// version. Anything else (an unknown argument, a missing or second one, a
// value out of its form) is refused with one line on the standard error
// that names it, control bytes shown as \xHH, and exit code 64.
#pragma once

#include <cstdio>

#include "gamefiles/backup.h"
#include "gamefiles/check.h"
#include "gamefiles/export_records.h"
#include "gamefiles/restore.h"

namespace kvn {

enum class Subcommand : unsigned char { kNone, kCheck, kBackup, kRestore, kExport };

struct CommandLine {
  Subcommand subcommand = Subcommand::kNone;  // kNone: end with exit_code
  int exit_code = 0;
  CheckOptions check;
  BackupOptions backup;
  RestoreOptions restore;
  ExportOptions export_options;
};

// Looks at `argv` (argc entries, the program's own name first), writing a
// usage or the version to `out` and a refusal to `errors`.
[[nodiscard]] CommandLine ReadCommandLine(int argc, const char* const* argv, std::FILE* out,
                                          std::FILE* errors);

}  // namespace kvn
