// Operations on a file as a whole, by name. Each reports failure through
// PendingIoResult (and returns the same code, 0 on success).
#pragma once

#include <string_view>

#include "common/files/io_result.h"

namespace kvn {

// Deletes the named file. A read-only file fails with 5 and stays.
ResultCode EraseFile(std::string_view name, CallSite where = CallSite::current());
// Puts the file named `replacement` in the place of the existing file named
// `target`, in one step: whoever looks, and whatever stops the program or
// the machine, finds under the target's name either the old file whole or
// the replacement whole, never a missing or partial file. The folder is
// then flushed, so that the exchange survives a power cut. REQUIRES: the
// replacement was flushed to the disk and closed; ScratchCopy::Commit
// (scratch_copy.h), the game's one replacement, does both first.
//  - `replacement` or `target` missing: 2, nothing changes (a replacement
//    never creates a file that was not there).
//  - `target` read-only (no write permission bit), or either of them a
//    folder or a symbolic link: 5, nothing changes.
//  - The folder cannot be flushed: its code, with the exchange done but its
//    survival of a power cut unknown.
ResultCode ReplaceFile(std::string_view replacement, std::string_view target,
                       CallSite where = CallSite::current());
// True when the named file could be opened for reading and writing,
// through a symbolic link too. It is opened for reading only, and judged
// on that descriptor as an open for writing would have judged it: a
// regular file, with a write permission bit, that the host lets this
// program write (a second name does not count against it). The open is
// not checked and leaves PendingIoResult as it was. An empty name (a
// standard stream) exists.
[[nodiscard]] bool FileExists(std::string_view name);
// The open behind FileExists, for a caller that must know why a file does
// not count as existing: 0 when it would open for reading and writing,
// otherwise the code of the refusal (2 when it is missing).
[[nodiscard]] ResultCode FileOpenRefusal(std::string_view name);

}  // namespace kvn
