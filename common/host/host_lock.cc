/*
 * Marks single bytes with shared record locks and finds other descriptions' marks by testing for a
 * write lock that is never taken, beside a separate whole-file flock.
 */
#include "common/host/host_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace kvn {
namespace {

// One record lock request of the open description: F_OFD_SETLK or
// F_OFD_GETLK on [start, start + count).
int RecordLockCall(int fd, int command, struct flock& lock) {
  int rc;
  do {
    rc = fcntl(fd, command, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : -errno;
}

struct flock ByteRange(short type, int64_t start, int64_t count) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(count);
  lock.l_pid = 0;  // the open description's locks ask for 0 here
  return lock;
}

}  // namespace

int HostTryLockExclusive(int fd) {
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : -errno;
}

int HostSetReadMark(int fd, int64_t byte) {
  struct flock lock = ByteRange(F_RDLCK, byte, 1);
  return RecordLockCall(fd, F_OFD_SETLK, lock);
}

int HostFindOtherMark(int fd, int64_t start, int64_t count, int64_t& found) {
  found = -1;
  // A record lock length of 0 means "to the end of the file", so an empty range must not reach the
  // kernel.
  if (count <= 0) return 0;
  // A read lock would not conflict with the read marks, so the probe asks as a writer.
  struct flock lock = ByteRange(F_WRLCK, start, count);
  if (const int rc = RecordLockCall(fd, F_OFD_GETLK, lock); rc != 0) return rc;
  // The kernel has overwritten `lock`: with another's mark on byte 7, asking for start 5, count 4
  // gives l_start 7.
  if (lock.l_type == F_UNLCK) return 0;
  found = static_cast<int64_t>(lock.l_start);
  return 1;
}

}  // namespace kvn
