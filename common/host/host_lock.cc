#include "common/host/host_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace kvn {

int HostTryLockExclusive(int fd) {
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : -errno;
}

}  // namespace kvn
