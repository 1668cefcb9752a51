// The host's advisory locks, the seam under the game's lock (game_lock.h).
//
// Two kinds, both on a directory opened with HostOpenDirectory
// (host_file.h), and both held by the open description: they last while
// the descriptor is open and end when it is closed (HostClose), also when
// the process ends in any way. An flock on the whole directory, and record
// locks of the open description (F_OFD_SETLK) on single bytes of it, which
// need no more than a descriptor opened for reading and make no file; the
// two kinds never meet each other. As in host_file.h, EINTR is retried
// and a failure comes back as a negative errno.
#pragma once

#include <cstdint>

namespace kvn {

// Takes an exclusive lock on `fd` without waiting: 0, -EWOULDBLOCK when
// another open description of the same directory holds a lock, or another
// -errno when the file system offers none (ENOLCK, EOPNOTSUPP, ...).
int HostTryLockExclusive(int fd);

// Sets a read lock of the open description of `fd` on byte `byte`, without
// waiting: 0, or -errno when the file system offers no record locks
// (ENOLCK, EINVAL, ...). Read locks of many descriptions share a byte.
int HostSetReadMark(int fd, int64_t byte);
// Looks whether another open description holds a record lock on any byte
// of [`start`, `start` + `count`), as a write lock asked for there would
// meet it (the asker's own locks are never met): 1, with `found` set to the
// first byte of one such lock; 0 when none; -errno when the file system
// cannot tell.
int HostFindOtherMark(int fd, int64_t start, int64_t count, int64_t& found);

}  // namespace kvn
