// The host's clocks: the local time of day, the one reading of the time
// that the programs act on, and a steady clock for the console's waits.
//
// The host's real-time clock is read through the time zone of the process
// (TZ), with hundredths of a second. Tests replace the source in-process, so
// that a run can be repeated at any chosen moment.
#pragma once

#include <cstdint>

namespace kvn {

struct TimeOfDay {
  uint8_t hours = 0;       // 0 to 23
  uint8_t minutes = 0;     // 0 to 59
  uint8_t seconds = 0;     // 0 to 59 (a leap second reads as 59)
  uint8_t hundredths = 0;  // 0 to 99
};

// Reads the time of day from the injected source, or from the host's clock.
TimeOfDay ReadTimeOfDay();

// The host's clock itself. Should the clock be unreadable, midnight.
TimeOfDay HostTimeOfDay();

// Tests: every ReadTimeOfDay answers from `source`; nullptr gives the host's
// clock back.
using TimeOfDaySource = TimeOfDay (*)();
void SetTimeOfDaySourceForTesting(TimeOfDaySource source);

// A moment of the calendar in UTC, to the second.
struct UtcTime {
  int year = 1970;
  int month = 1;   // 1 to 12
  int day = 1;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 59 (a leap second reads as 59)
};

// The host's real-time clock in UTC, whatever TZ says. Should the clock be
// unreadable, the start of 1970.
UtcTime HostUtcNow();

// Milliseconds on a clock that only goes forward, from an unspecified
// start: for time-outs and for spacing out looks, never for the time of
// day. Linux answers it in the process (the vDSO), without a system call,
// so it may be read once per record of a listing.
int64_t HostSteadyMs();

}  // namespace kvn
