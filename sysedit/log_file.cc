#include "sysedit/log_file.h"

#include "common/console/console.h"
#include "sysedit/editor.h"

namespace kvn {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

void Append(LogLine& line, uint8_t byte) { line.bytes[line.length++] = byte; }

void AppendRowEnd(LogLine& line) {
  Append(line, kCr);
  Append(line, kLf);
}

uint8_t UpperCase(uint8_t code) {
  return code >= 'a' && code <= 'z' ? static_cast<uint8_t>(code - 'a' + 'A') : code;
}

// Creates or empties the log for the owner of "KVNDAT.DAT" (as the editor
// found it at start-up): whoever may write that file chooses the log's
// name, so an editor run with more rights empties or makes only a log that
// the owner could have.
void CreateLog(TextFile& log, CallSite where = CallSite::current()) {
  if (LogFileName.length == 0) {
    CreateTextFile(log, "", where);
    return;
  }
  CreateTextFileForOwner(log, View(LogFileName), ConfigurationOwner, where);
}

}  // namespace

bool ReadLogLine(TextFile& log, LogLine& line) {
  line.length = 0;
  bool cut = false;
  for (;;) {
    // ReadTextChar gives 1Ah at the physical end too; only this tells the
    // end from a 1Ah byte inside the line.
    if (TextAtPhysicalEnd(log)) {
      AppendRowEnd(line);
      return false;
    }
    const uint8_t byte = ReadTextChar(log);
    if (byte == kCr || byte == kLf) {
      // The byte after the terminator belongs to this line, but the end of
      // the data does not: no 1Ah is taken (and shown) here.
      if (TextAtEnd(log)) {
        AppendRowEnd(line);
        return true;
      }
      const uint8_t after = ReadTextChar(log);
      if (!cut) {
        Append(line, byte);
        Append(line, after);
      } else {
        AppendRowEnd(line);
        if (!(byte == kCr && after == kLf)) Append(line, after);
      }
      return true;
    }
    if (line.length < kLogTextRoom) {
      Append(line, byte);
    } else {
      cut = true;
    }
  }
}

void ResetLogFile() {
  EndLine();
  PutText("Deleting old log file.");
  EndLine();
  // Emptied in place, not deleted.
  TextFile log;
  CreateLog(log);
  CloseTextFile(log);
}

void ViewLogFile() {
  ClearScreen();
  // One open decides whether the log counts as there (FileExists's rule, on
  // the descriptor) and is read: nothing can be put between a look at the
  // name and the read (a FIFO would hang it). Only a missing log is made,
  // empty, and only as a new file (one that appeared since is not emptied):
  // there is nothing to show. A refused one (not a regular file, read-only,
  // an I/O error) is not made again over its lines: the refusal ends the
  // editor with its code.
  TextFile log;
  const ResultCode refused = OpenTextFileIfExists(log, View(LogFileName));
  if (refused == kFileNotFound || refused == kPathNotFound) {
    MakeTextFileForOwner(log, View(LogFileName), ConfigurationOwner);
    CloseTextFile(log);
    return;
  }
  if (refused != 0) FailIo(refused, CallSite::current());
  int16_t page_lines = 0;
  while (!TextAtEnd(log)) {
    LogLine line;
    const bool terminated = ReadLogLine(log, line);
    PutText(View(line));
    if (!terminated) break;  // the data ended inside this line
    if (++page_lines == kLogPageLines) {
      PutText("Q to quit, any key to continue");
      EndLine();
      // Page down gives 0 and then 81, the code of Q: it shows one more
      // page and ends the view at the next prompt.
      if (UpperCase(WaitForKey()) == 'Q') break;
      page_lines = 0;
    }
  }
  CloseTextFile(log);
}

}  // namespace kvn
