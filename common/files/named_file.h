// Opening a named game file for the record and text layers: name lookup,
// the read-only rule, symbolic links, and the code of every refusal, in one
// place.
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
  // As kReadWrite, but through a symbolic link too: only to learn whether
  // the file would open, never to write to it.
  kProbeReadWrite,
  // A new, empty plain file that this program made itself, for reading and
  // writing, with the owner's read and write bits only, whatever the umask.
  // A plain file or a symbolic link already under the name is removed first
  // (a link itself, never what it points to); anything else there (a
  // folder) is refused with 5 and stays. A failure after the file appeared
  // removes it again.
  kScratch,
};

// On success returns 0 and sets `fd` (3 or above). On failure returns the
// result code and leaves every file as it was. A file counts as read-only
// when none of its write permission bits is set, whoever runs the program.
// With `regular_only`, anything but a plain file is refused with 5.
//
// A purpose that may write never goes through a symbolic link: a name that
// is one is refused with 5, and what it points to is not opened. kReadOnly
// and kProbeReadWrite follow links.
//
// With `owner`, when the program runs as another user than the owner, an
// existing file is opened for writing (and cut) only when the owner may
// write it, and a missing one is made only in a folder where the owner may
// add names (both decided on the open file or folder itself, so that
// nothing can be put in between), else 5. A file made so by root is given
// the owner's user and group.
//
// With `length`, it is set on success to the file's length in bytes as
// opened (0 for a file made or cut here), as the open learnt it.
[[nodiscard]] ResultCode OpenNamedFile(std::string_view name, OpenPurpose purpose,
                                       bool regular_only, int& fd, const FileOwner* owner = nullptr,
                                       int64_t* length = nullptr);

}  // namespace kvn
