// The break key and the other signals the programs must answer.
//
// The break key (SIGINT) and a change of the terminal's size (SIGWINCH) only
// set a flag, and the break key wakes a sleeping wait through a self-pipe
// too; the console acts on the flags at its fixed points. Every other signal
// whose default action ends the process and that can be caught gives the
// terminal back through the registered restore function and then ends the
// process by the same signal; a stop gives the terminal back and takes it
// again when the process is continued. SIGKILL cannot be caught: after it
// only `stty sane` gives the terminal back. SIGPIPE and SIGXFSZ are ignored,
// so that a write to a closed pipe or past a file size limit fails as a
// write and is reported as one. Every handler calls only async-signal-safe
// functions.
#pragma once

namespace kvn {

// The first thing every program does, before it looks at its arguments or
// at any file: ignores SIGXFSZ, so that a write past a file size limit
// (`ulimit -f`, a service's LimitFSIZE=) comes up short and then fails with
// EFBIG, which the file layer reports as a full disk (101), instead of
// ending the process in the middle of its work.
void SetUpProgramSignals();

// Installs the SIGINT handler (without SA_RESTART, so that a blocked read or
// write returns at once), the self-pipe and the SIGWINCH handler, and
// ignores SIGPIPE, so that a write to a closed pipe fails instead of ending
// the program. Safe to call more than once. The console calls it before it
// takes the terminal over and never sets SIGINT back to its default: from
// raw mode until the process has ended, the break key can only set the
// flag, never end the program with the terminal left raw or by a signal
// where an exit code is due.
void WatchBreakKey();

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
// and routes through it every signal whose default action ends the process
// and that can be caught, but SIGINT (the break key), SIGPIPE and SIGXFSZ
// (ignored): the program's own faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS and SIGABRT, which an ignored action cannot stop) and the
// signals sent to it (SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT, SIGIO and the real-time
// signals). A sent signal is routed only while its action is the default:
// one the program was started with ignored (the SIGHUP of nohup) cannot end
// it, and one handled already keeps its handler.
// `end_line` (async-signal-safe too) runs before `restore` on SIGTERM and
// SIGHUP, the signals that end a program from outside, so that the shell's
// prompt does not land on the program's last line. `reapply` is called after
// the process is continued from a stop.
void HandleEndingSignals(void (*restore)(), void (*reapply)(), void (*end_line)());

}  // namespace kvn
