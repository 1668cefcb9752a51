// Kill trials of the built dailymaint: a game of a few hundred countries
// and thousands of messages and spy groups, the run killed with SIGKILL at
// a random moment, the files judged as a stopped run must leave them (see
// daily_outcome.h, with the steps in order), and a following run that must
// complete normally from there. Used by a quick test and by the longer
// `make kill-trials`, which prints the tally.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kvn::test {

struct KillGame {
  int countries = 300;
  int messages = 3000;
  int spies = 3000;
};

struct KillTally {
  int trials = 0;
  int broken = 0;                     // trials whose files broke the promise
  int next_run_failed = 0;            // trials after which the next run did not end well
  std::map<std::string, int> states;  // how far the stopped runs got
  std::string first_problem;          // the first broken trial, with its seed and delay
  int64_t good_run_us = 0;            // how long an uninterrupted run takes
};

// Runs `trials` kill trials of `dailymaint` on `game`, with delays drawn
// from a generator seeded with `seed`, uniformly from 0 to 1.2 times an
// uninterrupted run. Works in fresh temporary folders.
KillTally RunKillTrials(const std::string& dailymaint, const KillGame& game, int trials,
                        uint32_t seed);

// The tally as a few lines of text.
std::string FormatKillTally(const KillTally& tally, uint32_t seed);

}  // namespace kvn::test
