// Opening a named game file for the record and text layers: name lookup,
// the read-only rule, symbolic links, second names, and the code of every
// refusal, in one place.
//
// A name is looked at once: it is opened without blocking and never as the
// controlling terminal, and everything decided about it (what it is, who
// owns it, how long it is, whether it may be written) is decided on that
// descriptor, which is then the one used. Only regular files are opened; a
// FIFO, a socket or a device is refused as a file that cannot be opened.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/files/file_owner.h"
#include "common/files/io_result.h"

namespace kvn {

enum class OpenPurpose : uint8_t {
  kReadWrite,        // an existing file, for reading and writing
  kReadOnly,         // an existing file, for reading only (a read-only file opens)
  kCreateReadWrite,  // create or empty, then read and write
  kCreateWriteOnly,  // create or empty, then write
  // A missing file, made for writing as a new file only: a name that
  // exists by now (a file that appeared since it was found missing, a
  // symbolic link) is refused with 5 and not touched.
  kMakeWriteOnly,
  // An existing file, for reading only, through a symbolic link too, kept
  // only where an open for reading and writing would have succeeded: a
  // regular file with a write permission bit that the host lets this
  // program write, decided on the descriptor. It is never opened for
  // writing, and a second name is no refusal (nothing is written). The
  // rule of FileExists, and of the files that the editor reads under it.
  kReadIfWritable,
  // As kReadIfWritable, but never through a symbolic link (refused with 5,
  // as kReadWrite refuses one): a record file that is only read.
  kReadRecords,
  // A new, empty plain file that this program made itself, for reading and
  // writing, with the owner's read and write bits only, whatever the umask.
  // A plain file or a symbolic link already under the name is removed first
  // (a link itself, never what it points to); anything else there (a
  // folder) is refused with 5 and stays. A failure after the file appeared
  // removes it again.
  kScratch,
};

// Why a name was refused, where the code alone (5) would not tell the
// operator what to mend. A folder, or a file without write permission
// bits, is refused with kNone: "access denied" says it.
enum class RefusalReason : uint8_t {
  kNone,
  kSymbolicLink,  // a name to be written is a symbolic link
  kNotRegular,    // a FIFO, a socket or a device
  // A file to be written, cut or extended has more than one name (a hard
  // link): a change in place would reach every one of them.
  kSecondNames,
  // A record file holds more whole records than a record number (32 bits)
  // can reach (set by the record layer, code 156).
  kBeyondRecordNumbers,
};

// What an open learnt on its descriptor.
struct NamedFileFacts {
  int64_t length = 0;  // the length as opened; 0 for a file made or cut here
  FileOwner owner;     // its user and group
  uint64_t names = 0;  // its number of names
  RefusalReason refusal = RefusalReason::kNone;  // set on a refusal only
};

// On success returns 0 and sets `fd` (3 or above). On failure returns the
// result code and leaves every file as it was. A file counts as read-only
// when none of its write permission bits is set, whoever runs the program.
// Anything but a regular file is refused with 5, and so is a name whose
// open the host refuses as no file (ENXIO: a socket, a FIFO without a
// reader, a device without its device).
//
// A purpose that may write never goes through a symbolic link: a name that
// is one is refused with 5, and what it points to is not opened. Nor does
// it change a file with more than one name: 5. kReadOnly and
// kReadIfWritable follow links.
//
// With `owner`, when the program runs as another user than the owner, an
// existing file is opened for writing (and cut) only when the owner may
// write it, and a missing one is made only in a folder where the owner may
// add names (both decided on the open file or folder itself, so that
// nothing can be put in between), else 5. A file made so by root is given
// the owner's user and group.
//
// With `facts`, it is filled in with what the open learnt (on a refusal,
// its reason where there is one).
[[nodiscard]] ResultCode OpenNamedFile(std::string_view name, OpenPurpose purpose, int& fd,
                                       const FileOwner* owner = nullptr,
                                       NamedFileFacts* facts = nullptr);

}  // namespace kvn
