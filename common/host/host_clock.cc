#include "common/host/host_clock.h"

#include <time.h>

namespace kvn {
namespace {

TimeOfDaySource time_source = nullptr;

}  // namespace

TimeOfDay ReadTimeOfDay() { return time_source != nullptr ? time_source() : HostTimeOfDay(); }

TimeOfDay HostTimeOfDay() {
  TimeOfDay now;
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return now;
  struct tm local;
  tzset();  // the zone as TZ says now, not as it said at the first reading
  if (localtime_r(&ts.tv_sec, &local) == nullptr) return now;
  now.hours = static_cast<uint8_t>(local.tm_hour);
  now.minutes = static_cast<uint8_t>(local.tm_min);
  now.seconds = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  now.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10000000);
  return now;
}

void SetTimeOfDaySourceForTesting(TimeOfDaySource source) { time_source = source; }

int64_t HostSteadyMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace kvn
