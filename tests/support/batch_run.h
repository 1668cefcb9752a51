// The batch programs' work run as their programs run it, but returning
// where a program would end, in a child process of the test
// (child_process.h): the game's lock is taken and given back, the console
// runs unchecked on a screen model, the clock reads a chosen time, and the
// failure lines go to a temporary stream. A test's file system made before
// (faulty_file_system.h) is in force in the child, meets every file call of
// the run, the lock's included, and hands back what it saw. A run that the
// console ends (the break key) gives the console's exit code.
#pragma once

#include <string>
#include <vector>

#include "common/host/host_clock.h"

namespace kvn::test {

struct BatchRun {
  int exit_code = -1;             // the code the program would end with
  bool game_busy = false;         // the lock was held elsewhere: nothing ran
  std::string errors;             // its standard error stream
  std::vector<std::string> rows;  // the screen afterwards
};

// The daily run (DailyMaintenance), with its failure line as the program
// writes it.
BatchRun RunDailyMaintenanceInProcess(TimeOfDay time);
// The base file initializer (InitializeBaseFiles).
BatchRun RunInitializerInProcess();

}  // namespace kvn::test
