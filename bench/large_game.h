// The largest game the files allow, and smaller cuts of it, for measuring
// the programs: 32767 countries with every component slot named and flags
// set at every stage, 1,000,000 messages of which one in ten is deleted,
// and 1,000,000 spy groups of which one in ten is dead. A cut of 1/N keeps
// every N-th part of each file's count, with the same proportions.
//
// The files are written through the project's own record and text layers
// (one transfer per record), with the sample game's builders, so they are
// exactly what the game leaves behind. A day file is written too, so that a
// daily run on the game does every one of its steps.
#pragma once

#include <cstdint>

#include "common/files/io_result.h"

namespace kvn::bench {

inline constexpr int32_t kLargestCountries = 32767;
inline constexpr int32_t kLargeMessages = 1000000;
inline constexpr int32_t kLargeSpyGroups = 1000000;

struct GameSize {
  int32_t countries = 0;
  int32_t messages = 0;
  int32_t spy_groups = 0;
  int32_t Records() const { return countries + messages + spy_groups; }
};

// The full size divided by `divisor` (1, 10, 100).
GameSize LargeGameSize(int32_t divisor);

// Writes the game of `size` into the current directory: the three record
// files, "KVNDAT.DAT" with its log, and "KVNDAY.DAT". Returns the first
// failure's code, 0 when every file was written whole.
ResultCode WriteLargeGame(const GameSize& size);

}  // namespace kvn::bench
