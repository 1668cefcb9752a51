// initfiles: creates the empty base files of a new game.
#include "common/host/break_signal.h"
#include "common/program/program_arguments.h"
#include "initfiles/init_files.h"

namespace {

// This text is shown to the operator: its exit codes and its warning about emptied files must stay
// true to what RunBaseFileInitializer does.
constexpr kvn::ProgramUsage kUsage = {
    "initfiles",
    "Creates the base files of a new Kalvorn game in the current directory:\n"
    "KVNPLAY.DAT, KVNSPY.DAT and KVNMAIL.DAT, each empty. Run in the folder of\n"
    "a game in progress, it empties all three without warning.\n",
    "Exit status: 0 when all three files were created; the result code of the\n"
    "first file that could not be created (2 to 162), each such file named on\n"
    "standard error; 64 for a wrong argument; 75 when another program is\n"
    "working on this game (nothing was changed); 255 after the break key.\n",
};

}  // namespace

// The arguments are judged before any file work, since that work empties existing files: a wrong
// argument returns 64 here with all three untouched. RunBaseFileInitializer never returns, so no
// return follows it.
int main(int argc, char** argv) {
  kvn::SetUpProgramSignals();
  const kvn::ArgumentsAnswer answer = kvn::ReadArguments(argc, argv, kUsage, stdout, stderr);
  if (!answer.run) return answer.exit_code;
  kvn::RunBaseFileInitializer();
}
