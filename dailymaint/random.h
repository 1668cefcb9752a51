// The daily run's random generator: a 32-bit linear congruential generator
// seeded once per run from the time of day, as the game has always drawn,
// so that a run at a given moment draws what it always drew.
//
// RandomState := RandomState * 134775813 + 1 (modulo 2^32) before each
// draw; a draw below n is the new state's high 16 bits modulo n. Seeded at
// 10:30:15.50 the state is 0F320A1Eh and RandomBelow(100) gives 73, 94, 68,
// 5; from state 0 it gives 0, then 56.
#pragma once

#include <cstdint>

#include "common/host/host_clock.h"

namespace kvn {

inline constexpr uint32_t kRandomMultiplier = 134775813;  // 08088405h

extern uint32_t RandomState;

// High 16 bits: seconds * 256 + hundredths; low 16 bits: hours * 256 +
// minutes.
void SeedRandom(const TimeOfDay& time);
// Seeds from the local time of day (ReadTimeOfDay).
void SeedRandomFromClock();
// Advances the state and returns a number from 0 to n - 1; for n = 0 the
// state still advances and the result is 0.
uint16_t RandomBelow(uint16_t n);

}  // namespace kvn
