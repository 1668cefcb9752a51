/*
 * Fills a whole player record with a seeded byte pattern first, then overwrites the fields that
 * tests rely on, since the pattern would otherwise wipe them out.
 */
#include "tests/support/game_fixture.h"

namespace kvn::test {

PlayerRecord MakeCountry(uint8_t seed, int16_t satellites, int16_t sats_used_today,
                         int16_t days_since_bid) {
  PlayerRecord country;
  std::memcpy(&country, PatternBytes(sizeof country, seed).data(), sizeof country);
  Store(country.CountryName, "Country " + std::to_string(seed));
  Store16(country.Satelites, satellites);
  Store16(country.SatsUsedToday, sats_used_today);
  Store16(country.DaysSinceBid, days_since_bid);
  for (int k = 1; k <= kComponentSlots; ++k) Slot(country, k).Researched = 0;
  return country;
}

}  // namespace kvn::test
