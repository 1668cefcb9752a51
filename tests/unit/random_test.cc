// The daily run's generator and the clock it is seeded from.
#include "dailymaint/random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "common/host/host_clock.h"

namespace kvn {
namespace {

// These tests set RandomState by hand or seed it from the clock, then compare the draws with fixed
// numbers. The state and the time source are globals, so each test sets the state before drawing,
// and TearDown passes nullptr so that a fixed clock does not reach the next test.
class RandomTest : public ::testing::Test {
 protected:
  void TearDown() override { SetTimeOfDaySourceForTesting(nullptr); }
};

TEST_F(RandomTest, SeededAtHalfPastTenTheDrawsAreTheGamesOwn) {
  SetTimeOfDaySourceForTesting([] { return TimeOfDay{10, 30, 15, 50}; });
  RandomState = 12345;
  SeedRandomFromClock();
  // The seed holds seconds, hundredths, hours and minutes from the high byte down: 15, 50, 10, 30
  // give 0F, 32, 0A, 1E. Nothing of 12345 remains.
  EXPECT_EQ(RandomState, 0x0F320A1Eu);
  EXPECT_EQ(RandomBelow(100), 73);
  EXPECT_EQ(RandomBelow(100), 94);
  EXPECT_EQ(RandomBelow(100), 68);
  EXPECT_EQ(RandomBelow(100), 5);
}

TEST_F(RandomTest, FromStateZero) {
  RandomState = 0;
  EXPECT_EQ(RandomBelow(100), 0);
  // The draw matches the state's upper 16 bits modulo the limit: 0x0808 is 2056, and 2056 % 100 is
  // 56.
  EXPECT_EQ(RandomBelow(100), 56);
  EXPECT_EQ(RandomState, 0x08088406u);
}

TEST_F(RandomTest, ADrawBelowZeroStillAdvancesTheState) {
  RandomState = 0;
  EXPECT_EQ(RandomBelow(0), 0);
  EXPECT_EQ(RandomState, 1u);
  EXPECT_EQ(RandomBelow(100), 56) << "the second draw from state 0";
}

TEST_F(RandomTest, TheStateWrapsModulo2To32) {
  RandomState = 0xFFFFFFFFu;
  EXPECT_EQ(RandomBelow(65535), 0xF7F7u % 65535);
  EXPECT_EQ(RandomState, 0xF7F77BFCu);
}

TEST_F(RandomTest, TheHostClockGivesTheLocalTimeOfDay) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved != nullptr ? saved : "";
  // In UTC the local time of day equals time() modulo 86400, which the drift below relies on.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t before = std::time(nullptr);
  const TimeOfDay now = HostTimeOfDay();
  const TimeOfDay read = ReadTimeOfDay();
  if (saved != nullptr) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();

  // Within two seconds of the system's own reading, across midnight too.
  const long of_day = now.hours * 3600L + now.minutes * 60L + now.seconds;
  // Adding a day before the modulo handles midnight: 86399 before and 0 after give a drift of 1.
  const long drift = (of_day - static_cast<long>(before % 86400) + 86400) % 86400;
  EXPECT_LE(drift, 2) << int{now.hours} << ":" << int{now.minutes} << ":" << int{now.seconds};
  EXPECT_LT(now.hundredths, 100);
  const long read_of_day = read.hours * 3600L + read.minutes * 60L + read.seconds;
  EXPECT_LE((read_of_day - of_day + 86400) % 86400, 2) << "no source injected: the host's clock";
}

}  // namespace
}  // namespace kvn
