// The daily maintenance run, once per day over the game's data files in the
// current directory:
//  1. every country ages by one day: SatsUsedToday := 0, DaysSinceBid + 1
//     (wrapping), Developed cleared in each of the slots 1 to 16 where
//     Researched is set too; a country that owns satellites loses one when
//     its draw from RandomBelow(100) is below 19, and gets an automatic
//     message about it, appended to "KVNMAIL.DAT"; a country numbered
//     above 32767, which no message can name, takes no draw;
//  2. the number of countries processed is shown;
//  3. and 4. "KVNMAIL.DAT" and "KVNSPY.DAT" are rebuilt without the deleted
//     messages and the dead spy groups (CompactRecordFile);
//  5. "KVNDAY.DAT" is erased.
//
// The run tests every file operation (the console still shows nothing once
// a code is pending) and never loses or invents a record:
//  - a country record that cannot be read whole ends the pass over the
//    countries, and nothing is written for it; so does a country record
//    that cannot be written back (the part of it that reached the file is
//    put back as it was), so that no later record is read or written at a
//    shifted position;
//  - a country loses a satellite only together with its message: when the
//    message cannot be appended, the country is aged and written back with
//    its satellite and the pass goes on; when the country cannot be written
//    back after its message, the message is taken back and the pass ends
//    (the part of a message that reached the file is cut off);
//  - a country whose record may have been left part aged (its write-back
//    failed and so did the put-back) is named on the failure line, and a
//    file that ends in a partial record is named as such;
//  - when "KVNPLAY.DAT" or "KVNMAIL.DAT" cannot be opened, the run ends
//    there with every file as it was, so that a later run does the whole
//    day; a compaction whose file or copy cannot be opened or created
//    leaves that file as it was, and the run goes on with the steps after
//    it, which do not depend on it;
//  - counts are 32-bit, so files of any size the file layer can number
//    (2^31 - 1 records) are processed whole; a file of more is refused
//    when it is opened (156, "it holds more records than a record number
//    can reach"), and so is a message file whose records and the messages
//    this run may append (one for each country a message can name) could
//    not all be numbered, before anything is written.
// The run ends with the code of its first failure, 0 when every step
// succeeded; a missing "KVNDAY.DAT" is no failure.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/files/failure_report.h"

namespace kvn {

inline constexpr char kAutomaticMessageText[] = "One of your spy satelites malfunctioned!";

// The program: the game's lock for a day program, held to the end
// (LockGameForDayOrEnd: another day program at work ends it at once, with
// nothing shown or changed; any other holder is waited for), unchecked
// mode, the console on the standard streams, the run, and its end
// (EndDailyRun with the standard error stream).
[[noreturn]] void RunDailyMaintenance();

// The run itself, on a started console in unchecked mode: seeds the
// generator, shows the screen and works through the five phases. Returns
// the first failure (code 0 when there was none).
StepFailure DailyMaintenance();

// Ends the program: with a failure, ends the screen's unfinished line (see
// EndScreenForReport), writes the failure's line to `errors` and ends with
// its code; otherwise ends with 0.
[[noreturn]] void EndDailyRun(const StepFailure& failure, std::FILE* errors);

}  // namespace kvn
