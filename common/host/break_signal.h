// The break key and the other signals the console must answer.
//
// The handlers only set flags (and wake a sleeping read through a self-pipe);
// the console acts on the break flag at its fixed points. Fatal and ending
// signals first give the terminal back through the registered restore
// function, then end the process by the same signal.
#pragma once

namespace kvn {

// Installs the SIGINT handler (without SA_RESTART, so that a blocked read or
// write returns at once) and the self-pipe. Safe to call more than once.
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
