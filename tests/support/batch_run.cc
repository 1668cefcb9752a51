/*
 * Runs a batch program's work in a child process and gathers the outcome into a BatchRun. Both
 * entry points hand their work to RunInProcess, which sets up the screen, result values and error
 * stream before the child starts, so the parent can read them once it has ended. The daily run
 * also installs its clock beforehand.
 */
#include "tests/support/batch_run.h"

#include <cstdio>
#include <functional>

#include "common/console/console.h"
#include "common/files/failure_report.h"
#include "common/files/game_lock.h"
#include "dailymaint/daily_run.h"
#include "initfiles/init_files.h"
#include "tests/support/child_process.h"
#include "tests/support/hand_back.h"
#include "tests/support/model_device.h"
#include "tests/support/test_support.h"

namespace kvn::test {
namespace {

// At namespace scope because the clock lambda captures nothing.
TimeOfDay injected_time;

// As the programs do: the lock of a day program first, then the console,
// then the work, which returns the first failure and writes to `errors`.
BatchRun RunInProcess(const char* program,
                      const std::function<ResultCode(std::FILE* errors)>& work) {
  ModelDevice device;
  ProgramValue<bool> busy(false);
  ProgramValue<int> code(-1);
  std::FILE* errors = std::tmpfile();
  const ChildEnd end = RunInChild([&] {
    GameLock lock;
    *busy = LockGameForDay(lock, program, errors) != GameLockWait::kTaken;
    // Returning here leaves the code at -1, so a busy run reports exit_code -1.
    if (*busy) return;
    IoCheckMode = IoCheck::kUnchecked;
    StartConsoleOn(device);
    *code = work(errors).value();
    UnlockGame(lock);
  });
  BatchRun run;
  run.game_busy = *busy;
  // The work's code counts only if the child's function returned; a run ended midway, as by the
  // break key, gives the process's own exit code.
  run.exit_code = end.returned ? *code : end.exit_code;
  run.errors = ReadStream(errors);
  run.rows = ScreenRows(device.screen);
  return run;
}

}  // namespace

BatchRun RunDailyMaintenanceInProcess(TimeOfDay time) {
  injected_time = time;
  SetTimeOfDaySourceForTesting([] { return injected_time; });
  const BatchRun run = RunInProcess("dailymaint", [](std::FILE* errors) {
    const StepFailure failure = DailyMaintenance();
    if (failure.code != 0) WriteFailureLine(errors, "dailymaint", failure);
    return failure.code;
  });
  // The source was set in the test's own process, so it would outlast the child.
  SetTimeOfDaySourceForTesting(nullptr);
  return run;
}

BatchRun RunInitializerInProcess() {
  return RunInProcess("initfiles",
                      [](std::FILE* errors) { return InitializeBaseFiles(errors).code; });
}

}  // namespace kvn::test
