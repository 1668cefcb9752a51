// The batch programs' work run in process, as their programs run it but
// returning where a program would end: the game's lock is taken and given
// back, the console runs unchecked on a screen model, the clock reads a
// chosen time, and the failure lines go to a temporary stream. With a test's
// file system in force (faulty_file_system.h), every file call of the run,
// the lock's included, meets it.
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
