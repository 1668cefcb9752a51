// The break key during the file layer's long work.
//
// A read of a large text file, or a pass over a large record file that
// shows nothing on the screen (a rebuild that keeps every record, a run
// whose output stopped at a failure), may take long, and the console
// examines the break flag only at its own fixed points. So the file layer
// looks at the flag too: before each transfer of a read, and after a read
// that the break key's signal interrupted (which the host does not make
// again, host_file.h). When the key has been pressed it hands over to the
// break end that the console installed when it started, which writes "^C"
// and ends the program with 255, as at any of its own points. Without one
// (the file layer alone, in a test) the work goes on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvn {

// Ends the program for the break key when it has been pressed, and returns
// otherwise.
using BreakEnd = void (*)();
// nullptr: no end is installed.
void SetBreakEnd(BreakEnd end);

// Runs the installed end when the break key has been pressed; returns
// otherwise (or when no end is installed).
void HonourBreak();

// One read of a named file, `count` bytes at `offset` (-1: in order, from
// the descriptor's own position), with the break key honoured before it
// and after an interruption, which is made again once it returns. The
// bytes moved or -errno.
int64_t ReadTransfer(int fd, void* buffer, size_t count, int64_t offset);

}  // namespace kvn
