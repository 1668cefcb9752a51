// sysedit: the operator's interactive editor for the game's data files.
#include "common/host/break_signal.h"
#include "common/program/program_arguments.h"
#include "sysedit/editor.h"

namespace {

constexpr kvn::ProgramUsage kUsage = {
    "sysedit",
    "The interactive editor of a Kalvorn game, on the game's files in the\n"
    "current directory: lists the countries, spy groups and messages, changes\n"
    "any of them, and shows or empties the game's log. Start it in the game's\n"
    "folder, at a terminal of 80 columns by 25 rows.\n",
    "Exit status: 0 when left with X; after a run-time error report, its result\n"
    "code (2 to 162); 64 for a wrong argument; 255 after the break key.\n",
};

}  // namespace

// The arguments are settled before the editor starts its console or opens a file: when
// ReadArguments says not to run, its exit code is returned, 64 for a wrong argument.
// RunSystemEditor never returns, and the program then ends from inside the editor, not through
// main.
int main(int argc, char** argv) {
  kvn::SetUpProgramSignals();
  const kvn::ArgumentsAnswer answer = kvn::ReadArguments(argc, argv, kUsage, stdout, stderr);
  if (!answer.run) return answer.exit_code;
  kvn::RunSystemEditor();
}
