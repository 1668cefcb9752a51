/*
 * Takes a run from its arguments to its exit code. The command line is read first; when it leaves
 * no subcommand to run, the code it carries ends the program. Otherwise the break key is watched
 * and the subcommand runs with its own options.
 */
#include "gamefiles/gamefiles.h"

#include "common/host/break_signal.h"
#include "common/host/host_file.h"
#include "common/program/program_arguments.h"
#include "gamefiles/command_line.h"
#include "gamefiles/outcome.h"

namespace kvn {
namespace {

int RunSubcommand(const CommandLine& line, std::FILE* out, std::FILE* errors) {
  switch (line.subcommand) {
    case Subcommand::kCheck: {
      const int code = RunCheck(line.check, out);
      // Standard output is buffered, so a failed write may show only at this flush; it then
      // replaces the check's own result.
      if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        std::fprintf(errors, "gamefiles: cannot write to the standard output\n");
        return kExitIoError;
      }
      return code;
    }
    case Subcommand::kBackup:
      return RunBackup(line.backup, errors);
    case Subcommand::kRestore:
      return RunRestore(line.restore, errors);
    case Subcommand::kExport:
      return RunExport(line.export_options, kStandardOutput, errors);
    case Subcommand::kNone:
      break;
  }
  return line.exit_code;
}

}  // namespace

int RunGamefiles(int argc, const char* const* argv, std::FILE* out, std::FILE* errors) {
  const CommandLine line = ReadCommandLine(argc, argv, out, errors);
  if (line.subcommand == Subcommand::kNone) return line.exit_code;
  WatchBreakKey();
  const int code = RunSubcommand(line, out, errors);
  // A break outranks whatever code the subcommand returned, 0 included.
  return BreakRequested() ? kExitBreak : code;
}

}  // namespace kvn
