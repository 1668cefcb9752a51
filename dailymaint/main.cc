// dailymaint: the once-a-day maintenance run over the game's data files.
#include "common/host/break_signal.h"
#include "common/program/program_arguments.h"
#include "dailymaint/daily_run.h"

namespace {

constexpr kvn::ProgramUsage kUsage = {
    "dailymaint",
    "The once-a-day run of a Kalvorn game, on the game's files in the\n"
    "current directory: ages every country, lets spy satellites fail, removes\n"
    "the deleted messages and the dead spy groups, and erases the day file.\n"
    "Run it once a day, from cron, in the game's folder; it reads no keys.\n",
    "Exit status: 0 when every step succeeded; the result code of the first\n"
    "failure (2 to 162), named on standard error; 64 for a wrong argument; 75\n"
    "when another program is working on this game (nothing was changed); 255\n"
    "after the break key.\n",
};

}  // namespace

// RunDailyMaintenance is declared noreturn, so main needs no return after it; the exit status of a
// run that reaches its end comes from EndDailyRun.
int main(int argc, char** argv) {
  kvn::SetUpProgramSignals();
  const kvn::ArgumentsAnswer answer = kvn::ReadArguments(argc, argv, kUsage, stdout, stderr);
  // Ends with the code that ReadArguments chose, before the game's lock is taken or a data file is
  // opened.
  if (!answer.run) return answer.exit_code;
  kvn::RunDailyMaintenance();
}
