// What every part of `make bench` shares: where the programs and the games
// are, the games made once, and a pristine copy of a game put back before
// each run that changes it.
#pragma once

#include <string>

#include "bench/process_run.h"

namespace kvn::bench {

struct Setup {
  std::string bin;   // the built programs
  std::string work;  // games, copies and scratch files
  int runs = 5;
  std::string Program(const char* name) const { return bin + "/" + name; }
  std::string Game(int divisor) const { return work + "/game-" + std::to_string(divisor); }
  std::string Run() const { return work + "/run"; }
};

[[noreturn]] void Fail(const std::string& what);

// Generates the game of 1/`divisor` once; a folder without its mark of
// completion is made again from scratch.
void EnsureGame(const Setup& setup, int divisor);

// Puts the pristine game of `from` back into `to`, without anything a run
// left, and flushes it, so that no run pays for writing back the copy.
void RestoreGame(const std::string& from, const std::string& to);

// Runs `argv` on a fresh copy of the game of 1/`divisor`, its screen output
// into `output`; ends the benchmark when it fails.
TimedRun TimeOnCopy(const Setup& setup, int divisor, const std::vector<std::string>& argv,
                    const std::string& output = "/dev/null");

}  // namespace kvn::bench
