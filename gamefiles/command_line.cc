/*
 * Turns the program's arguments into a CommandLine that either names a subcommand with its options
 * or carries the exit code of an answer already given. ReadCommandLine deals with the program's
 * own --help and --version, then finds the subcommand in a table and leaves the rest to
 * ReadSubcommand. Help and version go to `out` and are flushed and checked; refusals go to
 * `errors` and end with the usage code. Nothing here touches the game's files: folder names are
 * passed on as typed.
 */
#include "gamefiles/command_line.h"

#include <cstring>
#include <string_view>

#include "common/program/program_arguments.h"
#include "gamefiles/shown_text.h"

#ifndef KVN_VERSION
#error "KVN_VERSION is given by the build (the project's version)"
#endif

namespace kvn {
namespace {

// The refusal of a bad --keep repeats this number in its text, and ParseKeep's limit of six digits
// is fitted to it, so the three change together.
constexpr int kMostKept = 100000;

// Printed by the general --help, followed by an empty line and kSummary. The usage line of each
// subcommand is repeated in kHelp, so a new option has to be added in both.
constexpr char kSynopsis[] =
    "Usage: gamefiles check [--json]\n"
    "       gamefiles backup DEST [--keep N]\n"
    "       gamefiles restore SNAPSHOT [--from-other-folder]\n"
    "       gamefiles export players|spies|messages [--format csv|jsonl]\n"
    "       gamefiles [SUBCOMMAND] --help | --version\n";

constexpr char kSummary[] =
    "Looks after the files of the Kalvorn game in the current directory:\n"
    "  check    tells whether the game's files are whole and the next night will\n"
    "           go through; changes nothing\n"
    "  backup   makes a snapshot of the game's files in DEST, each copy read back\n"
    "           and checked by its SHA-256\n"
    "  restore  checks a snapshot whole, then puts it back into the game, all or\n"
    "           nothing\n"
    "  export   writes the records of one of the game's files as CSV or JSON Lines\n"
    "\n"
    "Exit status: 0 when done; check: 1 for warnings only, 2 when the next night\n"
    "would fail or lose data; export: 1 after a partial last record; the result\n"
    "code of a failure (2 to 162), named on standard error; 64 for a wrong\n"
    "argument; 65 when restore refuses a snapshot; 74 when an answer could not be\n"
    "written; 75 when another program kept the game locked for 10 minutes; 255\n"
    "after the break key.\n"
    "\n"
    "See gamefiles(1).\n";

// `name` is both the word matched on the command line and the one put into error messages; `usage`
// is the full text behind "SUBCOMMAND --help".
struct SubcommandHelp {
  Subcommand subcommand;
  const char* name;
  const char* usage;
};

// A subcommand is reachable only through its row here. Its options are read in the switch of
// ReadSubcommand, so a new one needs a row and a case.
constexpr SubcommandHelp kHelp[] = {
    {Subcommand::kCheck, "check",
     "Usage: gamefiles check [--json]\n\n"
     "Looks at the game's files in the current directory and reports each finding\n"
     "on one line (the file, what is wrong, what to do), or with --json as one\n"
     "JSON document. Changes no file and takes no lock.\n\n"
     "Exit status: 0 when nothing is found, 1 for warnings only, 2 when the next\n"
     "night would fail or lose data; 64 for a wrong argument.\n"},
    {Subcommand::kBackup, "backup",
     "Usage: gamefiles backup DEST [--keep N]\n\n"
     "Under the game's lock, copies the game's files of the current directory\n"
     "into a new snapshot folder DEST/YYYYMMDDThhmmssZ with a MANIFEST of their\n"
     "SHA-256, each copy flushed and read back. DEST is a folder that only its\n"
     "owner (root or this user) may write, outside the game's folder. With\n"
     "--keep N, the snapshots of this game beyond the newest N are removed.\n\n"
     "Exit status: 0 when the snapshot is whole; the result code of a failure\n"
     "(2 to 162), named on standard error; 64 for a wrong argument; 75 when\n"
     "another program kept the game locked for 10 minutes; 255 after the break\n"
     "key.\n"},
    {Subcommand::kRestore, "restore",
     "Usage: gamefiles restore SNAPSHOT [--from-other-folder]\n\n"
     "Checks every file of the snapshot folder SNAPSHOT against its MANIFEST,\n"
     "then, under the game's lock, puts them back into the game in the current\n"
     "directory, keeping the owner and mode of the game's present files, and\n"
     "removes the game's files that the snapshot does not hold. A snapshot of\n"
     "another game's folder is taken only with --from-other-folder.\n\n"
     "Exit status: 0 when the game holds the snapshot's files; 65 when the\n"
     "snapshot is refused (nothing was changed); the result code of a failure\n"
     "(2 to 162), named on standard error; 64 for a wrong argument; 75 when\n"
     "another program kept the game locked for 10 minutes; 255 after the break\n"
     "key.\n"},
    {Subcommand::kExport, "export",
     "Usage: gamefiles export players|spies|messages [--format csv|jsonl]\n\n"
     "Writes every whole record of KVNPLAY.DAT, KVNSPY.DAT or KVNMAIL.DAT in the\n"
     "current directory to standard output, one row a record with its number\n"
     "first, as CSV with a header row (the default) or as JSON Lines.\n\n"
     "Exit status: 0 when every record was written (or the reader closed the\n"
     "pipe); 1 when the file ends in a partial record, after every whole one;\n"
     "the result code of a failure (2 to 162), named on standard error;\n"
     "64 for a wrong argument; 255 after the break key.\n"},
};

// The answer is whole on `out`, or the program says it is not (74).
int Finish(std::FILE* out, std::FILE* errors) {
  // The flush brings out errors of bytes still buffered, such as a full disk; ferror catches a
  // write that failed earlier, after which the flush alone could succeed.
  if (std::fflush(out) == 0 && std::ferror(out) == 0) return 0;
  std::fprintf(errors, "gamefiles: cannot write to the standard output\n");
  return kExitIoError;
}

// Makes the result for a command line that needs no further work: only the exit code is set, and
// the other fields keep their defaults.
CommandLine Answered(int exit_code) {
  CommandLine line;
  line.exit_code = exit_code;
  return line;
}

// "gamefiles: <what> '<argument>'; try 'gamefiles [SUB] --help'".
CommandLine Refused(std::FILE* errors, const char* what, const char* argument,
                    const char* subcommand) {
  // Shown, so that what was typed cannot steer the terminal that shows it.
  std::fprintf(errors, "gamefiles: %s '%s'; try 'gamefiles %s%s--help'\n", what,
               Shown(argument).c_str(), subcommand, *subcommand ? " " : "");
  std::fflush(errors);
  return Answered(kExitUsage);
}

// For an argument that is not there, so there is nothing typed to quote; Refused is for one that
// is there and wrong.
CommandLine Missing(std::FILE* errors, const char* subcommand, const char* what) {
  std::fprintf(errors, "gamefiles: %s needs %s; try 'gamefiles %s --help'\n", subcommand, what,
               subcommand);
  std::fflush(errors);
  return Answered(kExitUsage);
}

// Takes 1 to 100000 in plain digits and leaves `keep` alone on failure. A leading 0 is refused,
// which rules out both "0" and "007", so an accepted value is never 0.
bool ParseKeep(std::string_view text, int& keep) {
  // Six digits are at most 999999, so the sum below cannot overflow an int.
  if (text.empty() || text.size() > 6 || text[0] == '0') return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    // "250" goes 2, 25, 250. A number such as 100001 gets through the digits and is stopped by the
    // test after the loop.
    value = value * 10 + (c - '0');
  }
  if (value > kMostKept) return false;
  keep = value;
  return true;
}

// The value of an option given as "--name value" or "--name=value": true
// when `argv[i]` is that option, with `value` set (nullptr when missing)
// and `i` moved past it.
bool OptionValue(const char* name, int argc, const char* const* argv, int& i, const char*& value) {
  const size_t length = std::strlen(name);
  if (std::strncmp(argv[i], name, length) != 0) return false;
  // "--keep=" with nothing behind it gives an empty value, not a missing one, and is left for the
  // caller to refuse.
  if (argv[i][length] == '=') {
    value = argv[i] + length + 1;
    return true;
  }
  // The option's name must end here, so "--keeper" is not taken for "--keep".
  if (argv[i][length] != '\0') return false;
  // The next argument is taken whatever it looks like, even with a leading dash, and `i` moves on
  // so that the caller's loop does not read it again.
  value = i + 1 < argc ? argv[++i] : nullptr;
  return true;
}

// Reads options and the one positional argument in any order, then checks that what the subcommand
// needs was given. Within the switch, `continue` means the argument was used up, while `break`
// hands it to the test for a positional argument below.
CommandLine ReadSubcommand(const SubcommandHelp& help, int argc, const char* const* argv,
                           std::FILE* out, std::FILE* errors) {
  // Help is given only when it is the sole argument. In "backup DEST --help" it falls through to
  // the loop and is refused as unknown.
  if (argc == 3 && std::strcmp(argv[2], "--help") == 0) {
    std::fputs(help.usage, out);
    std::fputs("\nSee gamefiles(1).\n", out);
    return Answered(Finish(out, errors));
  }
  CommandLine line;
  line.subcommand = help.subcommand;
  const char* positional = nullptr;
  for (int i = 2; i < argc; ++i) {
    const char* argument = argv[i];
    const char* value = nullptr;
    switch (help.subcommand) {
      case Subcommand::kCheck:
        // A second --json does not match, because the flag is already set, and so ends up refused
        // as an unknown argument.
        if (std::strcmp(argument, "--json") == 0 && !line.check.json) {
          line.check.json = true;
          continue;
        }
        break;
      case Subcommand::kBackup:
        if (OptionValue("--keep", argc, argv, i, value)) {
          if (value == nullptr) return Missing(errors, help.name, "a number after --keep");
          // Since ParseKeep never accepts 0, a `keep` other than 0 means that --keep was given
          // before, and the second one is refused with its value.
          if (line.backup.keep != 0 || !ParseKeep(value, line.backup.keep)) {
            return Refused(errors, "--keep takes a number of snapshots from 1 to 100000, not",
                           value, help.name);
          }
          continue;
        }
        break;
      case Subcommand::kRestore:
        if (std::strcmp(argument, "--from-other-folder") == 0 && !line.restore.from_other_folder) {
          line.restore.from_other_folder = true;
          continue;
        }
        break;
      case Subcommand::kExport:
        if (OptionValue("--format", argc, argv, i, value)) {
          if (value == nullptr) return Missing(errors, help.name, "csv or jsonl after --format");
          // Unlike --keep, this option may be repeated, and the last value counts.
          if (std::strcmp(value, "csv") == 0) {
            line.export_options.format = ExportFormat::kCsv;
          } else if (std::strcmp(value, "jsonl") == 0) {
            line.export_options.format = ExportFormat::kJsonLines;
          } else {
            return Refused(errors, "--format takes csv or jsonl, not", value, help.name);
          }
          continue;
        }
        break;
      case Subcommand::kNone:
        break;
    }
    const bool takes_one = help.subcommand != Subcommand::kCheck;
    // An unknown option ends here too, by its leading dash. A folder whose name begins with a dash
    // must therefore be given with a path, as in ./-old. An empty argument is refused, so a DEST
    // or SNAPSHOT passed on is never empty.
    if (!takes_one || positional != nullptr || argument[0] == '-' || argument[0] == '\0') {
      return Refused(errors, "unknown argument", argument, help.name);
    }
    positional = argument;
  }
  // Done after the loop, so a wrong option is reported before a missing or unknown positional
  // argument.
  switch (help.subcommand) {
    case Subcommand::kBackup:
      if (positional == nullptr) return Missing(errors, help.name, "DEST, the backups' folder");
      line.backup.dest = positional;
      break;
    case Subcommand::kRestore:
      if (positional == nullptr) return Missing(errors, help.name, "SNAPSHOT, a snapshot's folder");
      line.restore.snapshot = positional;
      break;
    case Subcommand::kExport: {
      if (positional == nullptr) return Missing(errors, help.name, "players, spies or messages");
      // The kind is matched exactly, letter case included. Its refusal has the same wording as
      // that of an argument too many.
      const std::string_view kind = positional;
      if (kind == "players") {
        line.export_options.kind = ExportKind::kPlayers;
      } else if (kind == "spies") {
        line.export_options.kind = ExportKind::kSpies;
      } else if (kind == "messages") {
        line.export_options.kind = ExportKind::kMessages;
      } else {
        return Refused(errors, "unknown argument", positional, help.name);
      }
      break;
    }
    default:
      break;
  }
  return line;
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* errors) {
  // Covers an argc of 0 as well, where argv[1] could not be read.
  if (argc <= 1) {
    std::fprintf(errors, "gamefiles: no subcommand; try 'gamefiles --help'\n");
    std::fflush(errors);
    return Answered(kExitUsage);
  }
  const char* first = argv[1];
  // Taken only when nothing follows. With something behind it, no row of the table matches either,
  // and the last line refuses what follows.
  if (argc == 2 && std::strcmp(first, "--help") == 0) {
    std::fprintf(out, "%s\n%s", kSynopsis, kSummary);
    return Answered(Finish(out, errors));
  }
  if (argc == 2 && std::strcmp(first, "--version") == 0) {
    std::fprintf(out, "gamefiles %s\n", KVN_VERSION);
    return Answered(Finish(out, errors));
  }
  for (const SubcommandHelp& help : kHelp) {
    if (std::strcmp(first, help.name) == 0) return ReadSubcommand(help, argc, argv, out, errors);
  }
  // Behind an accepted first argument, the second is the one refused.
  const bool answer = std::strcmp(first, "--help") == 0 || std::strcmp(first, "--version") == 0;
  // argv[2] is there whenever `answer` is true, because the same words with an argc of 2 have
  // returned above: "gamefiles --version now" refuses "now". The empty subcommand name makes the
  // hint point to the general help.
  return Refused(errors, "unknown argument", answer ? argv[2] : first, "");
}

}  // namespace kvn
