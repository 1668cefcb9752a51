// The break key and the other signals the console must answer.
//
// The break key (SIGINT) and a change of the terminal's size (SIGWINCH) only
// set a flag, and the break key wakes a sleeping wait through a self-pipe
// too; the console acts on the flags at its fixed points. The signals that
// end a program (SIGTERM, SIGHUP, SIGQUIT and the fatal ones) give the
// terminal back through the registered restore function and then end the
// process by the same signal; a stop gives the terminal back and takes it
// again when the process is continued. Every handler calls only
// async-signal-safe functions.
#pragma once

namespace kvn {

// Installs the SIGINT handler (without SA_RESTART, so that a blocked read or
// write returns at once), the self-pipe and the SIGWINCH handler, and
// ignores SIGPIPE, so that a write to a closed pipe fails instead of ending
// the program. Safe to call more than once.
void WatchBreakKey();
// Stops watching: SIGINT gets its default action back.
void StopWatchingBreakKey();

bool BreakRequested();
void RequestBreak();  // the end of input on a plain stream counts as the break key
void ClearBreak();
// A descriptor that becomes readable when the break key is pressed; -1 when
// the break key is not watched.
int BreakWakeDescriptor();
// Empties the self-pipe.
void DrainBreakWake();
// Sleeps for `timeout_ms`, or until the break key is pressed when it is
// watched; returns BreakRequested(). For a program that waits its turn.
bool SleepUnlessBreak(int timeout_ms);

// SIGWINCH: true once after each change of the terminal's size.
bool TakeResize();

// Registers the function that gives the terminal back (async-signal-safe),
// and routes SIGTERM, SIGHUP, SIGQUIT and the fatal signals through it.
// `end_line` (async-signal-safe too) runs before it on SIGTERM and SIGHUP,
// the signals that end a program from outside, so that the shell's prompt
// does not land on the program's last line. `reapply` is called after the
// process is continued from a stop.
void HandleEndingSignals(void (*restore)(), void (*reapply)(), void (*end_line)());

}  // namespace kvn
