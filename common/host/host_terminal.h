// The host's terminal and the waits for the standard input, under the
// console's two devices.
//
// One terminal per process is taken over: its mode is saved, raw mode is
// set, and the saved mode is given back on every way out (an ordinary end,
// exit(), every signal that ends the process and can be caught, a stop),
// also from the signal handlers (break_signal.h), for which the restore and
// the line end are async-signal-safe; after SIGKILL, which cannot be
// caught, only `stty sane` gives it back. Raw mode means: no echo, no line
// editing, no flow control, no suspend, quit or literal-next characters,
// every byte whole, LF without CR; Ctrl-C stays the interrupt character,
// the break key. The mode is all that is changed: the terminal's open file
// description, which the shell shares, keeps its status flags and its
// owner, so that no way out can leave anything else behind. EINTR is retried where a call is safe
// to make again, and a failure comes back as a negative errno, as in host_file.h.
#pragma once

namespace kvn {

// Takes over the terminal on `input` (whose mode is changed) and `output`
// (where the line end on SIGTERM and SIGHUP goes). False, and nothing
// changed, when either is no terminal or the terminal's mode cannot be
// read; false also when raw mode cannot be set.
bool HostStartRawMode(int input, int output);
// True while raw mode is in force: false before the start, after
// HostRestoreTerminal, and while the process is stopped.
bool HostRawModeActive();
// Gives the terminal its saved mode back; nothing to do when raw mode is
// not in force. Async-signal-safe.
void HostRestoreTerminal();
// The column in which the output written last leaves the cursor, so that a
// program ended by SIGTERM or SIGHUP inside a row ends that row with CR LF
// before it gives the terminal back (the shell's prompt then starts a row
// of its own).
void HostNoteShownColumn(int column);

// The size of the terminal on `fd`: true with its columns and rows, false
// when it cannot be had or is given as 0.
bool HostTerminalSize(int fd, int& columns, int& rows);
// Drops the bytes typed ahead on the terminal `fd` and not read yet.
void HostDiscardTypeAhead(int fd);

// Waits up to `timeout_ms` (-1: as long as it takes) for `fd` to have input
// (or to hang up or fail, so that a read does not block), or for the break
// key (the wake descriptor of break_signal.h, emptied when it fired).
// Returns 1 when `fd` is ready, 0 on a time-out or the break key, -errno
// when the wait failed (-EINTR: the break key's signal came first; any
// other signal lets the wait go on for the rest of its time).
int HostWaitForInput(int fd, int timeout_ms);

}  // namespace kvn
