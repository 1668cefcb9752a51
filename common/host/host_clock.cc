/*
 * Converts the host's real-time and monotonic clocks into plain structs and milliseconds. Only
 * ReadTimeOfDay consults the replaceable source; HostTimeOfDay, HostUtcNow and HostSteadyMs read
 * the host directly, so a test's source does not affect them.
 */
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
  // A hundredth is 10,000,000 ns, and the division rounds down: 987,654,321 ns gives 98, never
  // 100.
  now.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10000000);
  return now;
}

void SetTimeOfDaySourceForTesting(TimeOfDaySource source) { time_source = source; }

UtcTime HostUtcNow() {
  UtcTime now;
  struct timespec ts;
  struct tm utc;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || gmtime_r(&ts.tv_sec, &utc) == nullptr) return now;
  // tm_year counts from 1900 and tm_mon from 0.
  now.year = utc.tm_year + 1900;
  now.month = utc.tm_mon + 1;
  now.day = utc.tm_mday;
  now.hour = utc.tm_hour;
  now.minute = utc.tm_min;
  now.second = utc.tm_sec > 59 ? 59 : utc.tm_sec;
  return now;
}

int64_t HostSteadyMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened before multiplying; 12 s and 345,678,901 ns give 12345.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace kvn
