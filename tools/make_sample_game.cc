// make-sample-game FOLDER: writes a small sample game into FOLDER (made when
// missing; files already there are replaced), for trying the editor out.
// Like the programs, it answers --help and --version, and refuses any other
// argument that looks like an option (exit 64) before it makes anything: a
// folder named "--help" is never made by mistake. A folder whose name begins
// with "-" is given as "./-name".
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/program/program_arguments.h"
#include "tools/sample_game.h"

namespace {

constexpr char kProgram[] = "make-sample-game";

constexpr char kUsage[] =
    "Usage: make-sample-game FOLDER\n"
    "       make-sample-game --help | --version\n"
    "\n"
    "Writes a small sample game of Kalvorn into FOLDER, made when it is missing:\n"
    "the three record files, KVNDAT.DAT naming the log KVNLOG.TXT, the log and\n"
    "a day file; files already there are replaced. `make demo` opens the editor\n"
    "on one. A FOLDER whose name begins with '-' is given as ./-name.\n"
    "\n"
    "Exit status: 0 when the game was written; 1 when it could not be; 64 for a\n"
    "wrong argument; 74 when this answer could not be written.\n";

// The answer is whole on standard output or the tool says it is not.
int Answered() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  std::fprintf(stderr, "%s: cannot write to the standard output\n", kProgram);
  return kvn::kExitIoError;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return Answered();
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", kProgram, kvn::ProgramVersion());
    return Answered();
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' || argv[i][0] == '\0') {
      kvn::WriteRefusedArgument(stderr, kProgram, argv[i]);
      return kvn::kExitUsage;
    }
  }
  if (argc != 2) {
    std::fprintf(stderr, "%s: one FOLDER is needed; try '%s --help'\n", kProgram, kProgram);
    return kvn::kExitUsage;
  }
  std::error_code error;
  std::filesystem::create_directories(argv[1], error);
  if (!error) std::filesystem::current_path(argv[1], error);
  if (error) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, argv[1], error.message().c_str());
    return 1;
  }
  const kvn::ResultCode code = kvn::sample::WriteSampleGame();
  if (code != 0) {
    std::fprintf(stderr, "%s: writing failed with code %u (%s)\n", kProgram, code.value(),
                 kvn::ResultCodeMeaning(code));
    return 1;
  }
  std::printf("Sample game written to %s\n", argv[1]);
  return 0;
}
