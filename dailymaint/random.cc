/*
 * Keeps one state for the whole process, which seeding replaces and each draw advances, so a draw
 * depends on the seed and on the number of draws before it.
 */
#include "dailymaint/random.h"

namespace kvn {

uint32_t RandomState = 0;

void SeedRandom(const TimeOfDay& time) {
  const uint32_t high = static_cast<uint32_t>(time.seconds) * 256 + time.hundredths;
  const uint32_t low = static_cast<uint32_t>(time.hours) * 256 + time.minutes;
  RandomState = (high << 16) | low;
}

void SeedRandomFromClock() { SeedRandom(ReadTimeOfDay()); }

uint16_t RandomBelow(uint16_t n) {
  RandomState = RandomState * kRandomMultiplier + 1;  // unsigned: wraps modulo 2^32
  const auto high = static_cast<uint16_t>(RandomState >> 16);
  return n == 0 ? 0 : static_cast<uint16_t>(high % n);
}

}  // namespace kvn
