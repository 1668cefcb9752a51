// Operations on a file as a whole, by name. Each reports failure through
// PendingIoResult (and returns the same code, 0 on success).
#pragma once

#include <string_view>

#include "common/io_result.h"

namespace kvn {

// Deletes the named file. A read-only file fails with 5 and stays.
ResultCode EraseFile(std::string_view name, CallSite where = CallSite::current());
// Gives the file named `old_name` the name `new_name`. Never replaces: when
// a file with the new name exists (in any letter case) it fails with 5, and
// both files stay as they were.
ResultCode RenameFile(std::string_view old_name, std::string_view new_name,
                      CallSite where = CallSite::current());
// True when the named file can be opened for reading and writing. The open
// is not checked; its code is taken and PendingIoResult is set back to 0.
// An empty name (a standard stream) exists.
bool FileExists(std::string_view name, CallSite where = CallSite::current());

}  // namespace kvn
