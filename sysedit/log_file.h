// The game log's two actions, reset (choice G) and view (choice H), and the
// line reader of the viewer. The log is the text file named by LogFileName;
// this system only ever reads it or empties it. An empty name stands for
// the standard streams: the reset then writes its message and changes no
// file, and the viewer pages through the standard input until it ends.
//
// The name comes from "KVNDAT.DAT", which its owner (the game's user) may
// change: an editor that runs as another user empties the log, or makes a
// missing one, only where that owner could have (CreateTextFileForOwner),
// and ends with 5 otherwise. A log that is a symbolic link, or a file with
// more than one name, is shown but never emptied (5); anything but a
// regular file (a FIFO) is neither shown nor emptied (5).
//
// The viewer shows kLogPageLines lines at a time. A line is shown with its
// own terminator, so the console's CR and LF place the next one; a 1Ah byte
// where a line would begin, or the physical end of the file, ends the view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/files/text_file.h"

namespace kvn {

inline constexpr int kLogPageLines = 24;
// Characters of a line that the viewer shows; a longer line is cut there.
inline constexpr int kLogTextRoom = 255;

// A log line as the viewer shows it: its characters, then its line end.
struct LogLine {
  uint8_t bytes[kLogTextRoom + 3];
  size_t length = 0;
};

inline std::string_view View(const LogLine& line) {
  return std::string_view(reinterpret_cast<const char*>(line.bytes), line.length);
}

// Reads one line from the open log: its characters up to the first CR or
// LF (a 1Ah among them is an ordinary character), of which the first
// kLogTextRoom are kept, then its line end:
//  - the terminator and the byte after it, as the file has them (the LF of
//    CR LF; after a lone CR or LF, the next line's first character), so
//    that the console's CR and LF place what follows as the game meant;
//  - for a line that was cut, CR LF in place of its terminator, and the
//    byte after that unless it was the LF of CR LF: the next line starts
//    at the first column of a row of its own;
//  - CR LF when the data ends after the terminator (1Ah or the physical
//    end), or inside the line: what follows starts on the next row.
// Returns true when the line had a terminator, false when the file ended
// before one.
bool ReadLogLine(TextFile& log, LogLine& line);

}  // namespace kvn
