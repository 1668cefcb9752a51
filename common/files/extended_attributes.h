// The extended attributes of a file built to take another file's place.
//
// Besides its owner, group and permission bits (CopyFileAttributes), a file
// says who may use it through its extended attributes: the access control
// list ("system.posix_acl_access", which may let a user that the bits shut
// out write it), the user's own notes ("user."), and the labels of the
// system ("security.", "trusted."). A copy that is to replace a file gets
// exactly the set of the file it replaces, or does not replace it.
#pragma once

#include "common/files/io_result.h"

namespace kvn {

struct RecordFile;

// Makes the extended attributes of the open `file` exactly those of the
// open `model`: every name that `model` shows is set on `file` with its
// value (a value that `file` has already is left alone), and every name of
// `file` that `model` lacks is removed (an access control list that `file`
// took over from a default list of its folder, for one). Then checks that
// the names and values of both, listed again, are the same, and that
// `file` still has the owner, group and permission bits of `model`.
//
// REQUIRES: CopyFileAttributes(file, model) has succeeded. The attributes
// come after the owner (a change of owner drops some of them) and after the
// permission bits (an access control list sets the group bits to its mask,
// which on `model` is its group bits already), and after the last write
// to `file` (a write may drop some too).
//
// A file system without extended attributes (the list of `model` answers
// "not supported") has none to keep. Any refusal fails with its code (5 for
// a name or value that this user may not set, one beyond what Linux allows,
// or one that changed on the way), and so does any difference found by the
// check; `file` then keeps whatever it was given. A name that the host does
// not show to this user (a "trusted." name without the right to
// administer the system) cannot be seen, and so is not kept. A standard
// stream has no attributes (5). Uses fixed buffers of its own (256 KiB in
// all), so it is not for two threads at once.
ResultCode CopyExtendedAttributes(RecordFile& file, RecordFile& model,
                                  CallSite where = CallSite::current());
// The same on two open descriptors of files that are no record files (a
// restored game file), reporting nothing: the code of the failure, 0 when
// `fd` has exactly the extended attributes of `model`. REQUIRES:
// GiveOwnerAndMode(fd, model) has succeeded.
[[nodiscard]] ResultCode GiveExtendedAttributes(int fd, int model);

}  // namespace kvn
