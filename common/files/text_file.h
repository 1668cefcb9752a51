// A TextFile reads a file as lines or as single bytes, through a buffer of
// its own, or is created empty (the log's reset). A named file is read
// kTextReadBlock bytes at a time, so that a large file costs few transfers
// (the break key is honoured between them, transfer_break.h); the standard
// input is read 128 bytes at a time. Every
// operation reports failure through PendingIoResult (and returns the same
// code, 0 on success); none throws.
//
// Reading rules: a line ends in front of CR (0Dh); the line end is CR or CR
// LF; an LF alone is an ordinary character; a 1Ah byte ends the data that
// ReadTextLine can reach, since it never passes over one. The three reading
// operations do nothing while a code is pending (they give an empty text,
// 1Ah and false), and on a handle not open for reading they fail with 104.
//
// An empty name stands for a standard stream, as for record files. While
// the console runs, a file opened on the standard input takes its bytes
// through the console (SetStandardInputReader), so that no byte is read twice.
// A named file is a regular file: anything else is refused with 5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/files/file_owner.h"
#include "common/files/io_result.h"
#include "common/records/field_codec.h"

namespace kvn {

inline constexpr uint8_t kTextEnd = 0x1A;
// The bytes of a named file that one transfer reads.
inline constexpr size_t kTextReadBlock = 64 * 1024;
// The bytes that one transfer reads from the standard input.
inline constexpr size_t kTextStreamBlock = 128;

enum class TextMode : uint8_t { kClosed, kReading, kWriting };

struct TextFile {
  TextMode mode_ = TextMode::kClosed;
  bool stream_ = false;
  bool at_physical_end_ = false;  // the last refill found no byte
  int fd_ = -1;
  uint32_t buffer_length_ = 0;    // bytes held
  uint32_t buffer_position_ = 0;  // next byte to hand out (reading)
  uint8_t buffer_[kTextReadBlock] = {};
};

// Opens an existing file for reading at its first byte; a read-only file
// opens, and so does a symbolic link to a file.
ResultCode OpenTextFile(TextFile& file, std::string_view name,
                        CallSite where = CallSite::current());
// Opens an existing file for reading, as OpenTextFile does, but only when
// FileExists would find it there: a regular file (through a symbolic link
// too) that would open for reading and writing as well, decided on the
// very descriptor that is then read, so that the name is looked at once
// and never opened for writing. Reports nothing: returns 0, or the code of
// the refusal (2 for a missing file) with the handle closed and
// PendingIoResult as it was. An empty name opens the standard input. With
// `owner`, sets it to the user and group that own the file opened.
[[nodiscard]] ResultCode OpenTextFileIfExists(TextFile& file, std::string_view name,
                                              FileOwner* owner = nullptr);
// Creates the file, or empties an existing one, and opens it for writing. A
// read-only file, a name that is a symbolic link (whose target is not
// opened), anything but a regular file, or a file with more than one name,
// fails with 5 and keeps its content.
ResultCode CreateTextFile(TextFile& file, std::string_view name,
                          CallSite where = CallSite::current());
// The same, for `owner` (file_owner.h): when this program runs as another
// user, an existing file is emptied only when the owner may write it, and a
// missing one made only in a folder where the owner may add names (it then
// belongs to the owner's user and group when this program runs as root);
// otherwise it fails with 5 and no file changes. An empty name (the
// standard output) needs no owner.
ResultCode CreateTextFileForOwner(TextFile& file, std::string_view name, const FileOwner& owner,
                                  CallSite where = CallSite::current());
// Makes a missing file, empty, for `owner` as CreateTextFileForOwner does,
// and opens it for writing. A name that exists by now (a file that
// appeared since it was found missing, a symbolic link) fails with 5 and
// is left as it is: only a missing file is made.
ResultCode MakeTextFileForOwner(TextFile& file, std::string_view name, const FileOwner& owner,
                                CallSite where = CallSite::current());
// Reads one line of at most `capacity` (1 to 255) characters into `line`;
// the rest of a longer line is dropped with its line end. At the end of the
// data the line is empty, without a failure.
ResultCode ReadTextLine(TextFile& file, int capacity, LineText& line,
                        CallSite where = CallSite::current());
// The next byte, a 1Ah included. At the physical end: 1Ah, without moving.
uint8_t ReadTextChar(TextFile& file, CallSite where = CallSite::current());
// True when no byte is left or the next byte is 1Ah; consumes nothing.
bool TextAtEnd(TextFile& file, CallSite where = CallSite::current());
// True when no byte is left at all: unlike TextAtEnd, a 1Ah byte still to be
// read counts as a byte, so a reader that takes 1Ah as an ordinary character
// can tell it from the end that ReadTextChar reports as 1Ah too. Consumes
// nothing; like the other reads, false while a code is pending, and 104 on
// a handle not open for reading.
bool TextAtPhysicalEnd(TextFile& file, CallSite where = CallSite::current());
// Releases the file; the handle is closed afterwards in any case, and a
// closed handle fails with 103. Nothing of this system writes text into a
// file: a file created for writing is closed as it was made, empty.
ResultCode CloseTextFile(TextFile& file, CallSite where = CallSite::current());

// Where a TextFile opened on the standard input takes its bytes. `reader`
// waits for at least one byte and returns how many it stored (at most
// `count`), 0 at the end of the input, or a negative errno. The console
// installs one while it runs, because it holds the keys and lines it has
// read ahead; nullptr (the default) reads the descriptor directly.
using StandardInputReader = int64_t (*)(uint8_t* buffer, size_t count);
void SetStandardInputReader(StandardInputReader reader);

}  // namespace kvn
