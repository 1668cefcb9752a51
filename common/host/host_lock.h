// The host's advisory locks, the seam under the game's lock (game_lock.h).
//
// A lock is an flock on a directory opened with HostOpenDirectory
// (host_file.h): it lasts while the descriptor is open and ends when it is
// closed (HostClose), also when the process ends in any way. As in
// host_file.h, EINTR is retried and a failure comes back as a negative
// errno.
#pragma once

namespace kvn {

// Takes an exclusive lock on `fd` without waiting: 0, -EWOULDBLOCK when
// another open description of the same directory holds a lock, or another
// -errno when the file system offers none (ENOLCK, EOPNOTSUPP, ...).
int HostTryLockExclusive(int fd);

}  // namespace kvn
