// kill-trials [TRIALS [SEED]]: kills the built dailymaint at random moments
// on a large game and prints how far each stopped run got and whether the
// files kept their promise. Exits with 1 when a trial broke it.
#include <cstdio>
#include <cstdlib>

#include "tests/faults/kill_trial.h"
#include "tests/support/pty_screen.h"

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::atoi(argv[1]) : 300;
  const auto seed = static_cast<uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20240305);
  const kvn::test::KillTally tally = kvn::test::RunKillTrials(kvn::test::BuiltProgram("dailymaint"),
                                                              kvn::test::KillGame{}, trials, seed);
  std::fputs(kvn::test::FormatKillTally(tally, seed).c_str(), stdout);
  return tally.broken == 0 && tally.next_run_failed == 0 ? 0 : 1;
}
