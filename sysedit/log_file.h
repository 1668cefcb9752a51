// The game log's two actions, reset (choice G) and view (choice H), and the
// line reader of the viewer. The log is the text file named by LogFileName;
// this system only ever reads it or empties it. An empty name stands for
// the standard streams: the reset then writes its message and changes no
// file, and the viewer pages through the standard input until it ends.
//
// The name comes from "KVNDAT.DAT", which its owner (the game's user) may
// change: an editor that runs as another user empties the log, or makes a
// missing one, only where that owner could have (CreateTextFileForOwner),
// and ends with 5 otherwise. A log that is a symbolic link is shown but
// never emptied (5).
//
// The viewer shows kLogPageLines lines at a time. A line is shown with its
// own terminator, so the console's CR and LF place the next one; a 1Ah byte
// where a line would begin, or the physical end of the file, ends the view.
#pragma once

#include "common/field_codec.h"
#include "common/text_file.h"

namespace kvn {

inline constexpr int kLogPageLines = 24;
// Characters of a line kept in a log line; the two bytes behind them are
// kept for the terminator and the byte after it, so that a longer line is
// cut but still ends its row.
inline constexpr int kLogTextRoom = 253;

// Reads one line from the open log: its characters up to the first CR or
// LF (a 1Ah among them is an ordinary character), that terminator, and the
// byte after it (the LF of CR LF) unless the data ends there (1Ah or the
// physical end). Returns true when the line had a terminator, false when
// the file ended before one; `line` then holds the unfinished line.
bool ReadLogLine(TextFile& log, LineText& line);

}  // namespace kvn
