#include "common/files/game_lock.h"

#include <cerrno>
#include <cstdlib>

#include "common/host/host_file.h"
#include "common/host/host_lock.h"

namespace kvn {

GameLockState TryLockGame(GameLock& lock) {
  if (lock.fd_ >= 0) return GameLockState::kTaken;
  const int fd = HostOpenDirectory(".");
  if (fd < 0) return GameLockState::kTaken;  // the file work will say why
  const int rc = HostTryLockExclusive(fd);
  if (rc == 0) {
    lock.fd_ = fd;
    return GameLockState::kTaken;
  }
  HostClose(fd);
  return rc == -EWOULDBLOCK ? GameLockState::kBusy : GameLockState::kTaken;
}

void UnlockGame(GameLock& lock) {
  if (lock.fd_ < 0) return;
  HostClose(lock.fd_);
  lock.fd_ = -1;
}

void EndGameBusy(const char* program, std::FILE* errors) {
  std::fprintf(errors, "%s: another program is working on this game; nothing was changed\n",
               program);
  std::fflush(errors);
  std::exit(kExitGameBusy);
}

}  // namespace kvn
