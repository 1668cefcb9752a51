// The console: how every program writes to the screen, reads lines, numbers
// and single keys, reacts to the break key, ends, and reports a failure.
//
// Screen output is written at the cursor and scrolls; only ClearScreen
// controls the screen. A width right-aligns its item with leading spaces and
// never cuts it. While a result code is pending (unchecked programs, after a
// failure), the write operations write nothing and the two input operations
// read nothing. The break key (Ctrl-C) sets a flag at any moment; the flag
// is acted on after each write operation that is carried out, in every
// GetKey, and, whatever is pending, between the transfers of a file read
// (transfer_break.h): "^C" is written and the program ends with exit code
// 255.
//
// In checked mode (sysedit) any failed file operation or number entry ends
// the program with the run-time error report:
//   Runtime error NNN at FFFF:LLLL.
// where NNN is the result code, FFFF the number of the source file and LLLL
// the line (both hexadecimal) of the call that failed; see source_ids.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/console/console_device.h"
#include "common/files/io_result.h"
#include "common/records/field_codec.h"

namespace kvn {

// Starts the console on the real terminal when standard input and output
// are both terminals, otherwise on the plain standard streams. Sets
// PendingIoResult to 0. Writes nothing and leaves the cursor where it is.
void StartConsole();
// Starts the console on a given device, once, as StartConsole does.
void StartConsoleOn(ConsoleDevice& device);

void ClearScreen();
void PutText(std::string_view text, int16_t width = 0, CallSite where = CallSite::current());
void PutChar(uint8_t ch, int16_t width = 0, CallSite where = CallSite::current());
void PutNumber(int32_t value, int16_t width = 0, CallSite where = CallSite::current());
void EndLine(CallSite where = CallSite::current());

// Reads at most `capacity` (1 to 255) characters of a new line; the rest of
// the line is discarded.
LineText InputText(int capacity, CallSite where = CallSite::current());
// Reads a number from new lines (empty lines are passed over); its low 16
// bits, as a signed value. Any other entry fails with 106 and gives 0.
int16_t InputNumber(CallSite where = CallSite::current());

// True when a second key code is pending or a key press waits. Input that
// is no terminal (a script) never has a key waiting.
bool KeyWaiting();
// The next key code: an extended key gives 0, then its scan code.
uint8_t GetKey();
// Waits for a key, the answer to a key prompt; a script answers it with a
// line, whose first character is the key (an empty line is Enter).
uint8_t WaitForKey();
// Halts after a key press until one more key is pressed; returns at once
// when no key waits, and so never holds a scripted run.
void PauseIfKey();

// An output group: the write operations made while it lives reach the
// device together, in one write, when it ends, and the break flag is
// examined then (once, if any of them was carried out) in place of after
// each of them. A listing opens one around one record's lines, so that a
// record costs the terminal one write and not one per field, and one around
// all its records, so that they reach the terminal some kilobytes at a time
// (its PauseIfKey after each record still acts on the break key at once).
// Every byte is the one the operations write without it, and nothing is
// held back past the group: what it gathered is shown before the console
// waits for a key, clears the screen, echoes the break key, reports a
// failure or ends the program, and when more than kOutputGroupBytes gather.
// Groups nest; the outermost one shows, and each write operation made in
// it and each group inside it is a unit that it shows whole or not at all:
// once the break key is pressed, what it gathered is shown up to its last
// whole unit, and nothing after a write that the key cut short (whose row
// the device still ends), then the echo. So a listing shows whole records
// up to the one at which the key was seen. A group holds no work that
// changes a file, so that the screen never lags behind what a program did
// to its files (a listing's reads may lie inside one).
class OutputGroup {
 public:
  static constexpr size_t kOutputGroupBytes = 4096;
  OutputGroup();
  // May end the program (the break key), as the last write inside it would;
  // never throws.
  ~OutputGroup();
  OutputGroup(const OutputGroup&) = delete;
  OutputGroup& operator=(const OutputGroup&) = delete;
};

// A stretch of work that the break key must not end half way, because the
// work itself puts right what it leaves when it stops early (the daily
// run's rebuild abandons its copy): while a DeferredBreak lives, the write
// operations and output groups do not act on the break key, whose flag
// stays set for the work to look at (RecordScan stops at it). When the
// deferral ends, the break is acted on as after a write, if a write
// operation was carried out while the key was pressed; otherwise at the
// next point that looks. Deferrals nest.
class DeferredBreak {
 public:
  DeferredBreak();
  // May end the program (the break key), as a write would; never throws.
  ~DeferredBreak();
  DeferredBreak(const DeferredBreak&) = delete;
  DeferredBreak& operator=(const DeferredBreak&) = delete;
};

// Acts on the break key as a write operation does once it is carried out:
// when the key was pressed, "^C" and the end with exit code 255; otherwise
// nothing. For a wait that the break key ended below the console (the
// game's lock, game_lock.h).
void ExamineBreakKey();

// The size of the screen, when the console runs on a terminal that tells
// it: true, with `columns` and `rows` set. False on plain streams (a
// script), where a line is as long as it is written.
bool ConsoleScreenSize(int& columns, int& rows);

// Ends the screen before a report on another stream, such as the standard
// error line of a failed run: shows what is gathered, ends the cursor's row
// with a line end when the cursor is inside one, and gives the terminal
// back. So the report starts a line of its own, also where both streams go
// into one log file, and is written in the terminal's own mode. The line
// end is written even while a code is pending: like the break echo, it
// belongs to the program's last words. Nothing is shown after it.
void EndScreenForReport();
// Both end the process (exit(): what is registered with atexit runs,
// nothing is unwound), so they may be reached anywhere, inside an output
// group's destructor too.
[[noreturn]] void EndProgram(int exit_code);
[[noreturn]] void RunErrorReport(ResultCode code, CallSite where = CallSite::current());

}  // namespace kvn
