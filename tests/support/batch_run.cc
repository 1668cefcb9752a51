#include "tests/support/batch_run.h"

#include <cstdio>
#include <functional>

#include "common/console/console.h"
#include "common/files/failure_report.h"
#include "common/files/game_lock.h"
#include "common/host/break_signal.h"
#include "dailymaint/daily_run.h"
#include "initfiles/init_files.h"
#include "tests/support/model_device.h"
#include "tests/support/test_support.h"

namespace kvn::test {
namespace {

TimeOfDay injected_time;

// As the programs do: the lock first, then the console, then the work,
// which returns the first failure and writes to `errors`.
BatchRun RunInProcess(const std::function<ResultCode(std::FILE* errors)>& work) {
  BatchRun run;
  GameLock lock;
  run.game_busy = TryLockGame(lock) == GameLockState::kBusy;
  if (run.game_busy) return run;
  ModelDevice device;
  ClearBreak();
  IoCheckMode = IoCheck::kUnchecked;
  StartConsoleOn(device);
  std::FILE* errors = std::tmpfile();
  run.exit_code = work(errors).value();
  UnlockGame(lock);
  run.errors = ReadStream(errors);
  run.rows = ScreenRows(device.screen);
  return run;
}

}  // namespace

BatchRun RunDailyMaintenanceInProcess(TimeOfDay time) {
  injected_time = time;
  SetTimeOfDaySourceForTesting([] { return injected_time; });
  const BatchRun run = RunInProcess([](std::FILE* errors) {
    const StepFailure failure = DailyMaintenance();
    if (failure.code != 0) WriteFailureLine(errors, "dailymaint", failure);
    return failure.code;
  });
  SetTimeOfDaySourceForTesting(nullptr);
  return run;
}

BatchRun RunInitializerInProcess() {
  return RunInProcess([](std::FILE* errors) { return InitializeBaseFiles(errors).code; });
}

}  // namespace kvn::test
