// A quick handful of kill trials (the long run is `make kill-trials`).
#include "tests/faults/kill_trial.h"

#include <gtest/gtest.h>

#include "tests/support/pty_screen.h"

namespace kvn {
namespace {

TEST(KillTrialTest, KilledAtRandomMomentsEveryFileKeepsThePromiseAndTheNextRunCompletes) {
  constexpr uint32_t kSeed = 7;
  const test::KillTally tally =
      test::RunKillTrials(test::BuiltProgram("dailymaint"), test::KillGame{}, 8, kSeed);
  const std::string report = test::FormatKillTally(tally, kSeed);
  EXPECT_EQ(tally.trials, 8) << report;
  EXPECT_EQ(tally.broken, 0) << report;
  EXPECT_EQ(tally.next_run_failed, 0) << report;
}

}  // namespace
}  // namespace kvn
