#include "common/files/game_lock.h"

#include <cerrno>
#include <cstdlib>

#include "common/host/break_signal.h"
#include "common/host/host_clock.h"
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

namespace {

// "10 minutes", "1 second", "250 milliseconds".
void WriteDuration(std::FILE* out, int64_t ms) {
  const char* unit = "millisecond";
  int64_t count = ms;
  if (ms > 0 && ms % 60000 == 0) {
    unit = "minute";
    count = ms / 60000;
  } else if (ms > 0 && ms % 1000 == 0) {
    unit = "second";
    count = ms / 1000;
  }
  std::fprintf(out, "%lld %s%s", static_cast<long long>(count), unit, count == 1 ? "" : "s");
}

}  // namespace

GameLockWait LockGameWaiting(GameLock& lock, const char* program, std::FILE* errors,
                             int64_t limit_ms) {
  if (TryLockGame(lock) == GameLockState::kTaken) return GameLockWait::kTaken;
  std::fprintf(errors, "%s: another program is working on this game; waiting up to ", program);
  WriteDuration(errors, limit_ms);
  std::fputc('\n', errors);
  std::fflush(errors);
  // The clock counts whole milliseconds: one more, so that the wait is
  // never shorter than its limit.
  const int64_t until = HostSteadyMs() + limit_ms + 1;
  for (;;) {
    const int64_t left = until - HostSteadyMs();
    if (left <= 0) return GameLockWait::kGaveUp;
    if (SleepUnlessBreak(static_cast<int>(left < kGameLockPollMs ? left : kGameLockPollMs))) {
      return GameLockWait::kBroken;
    }
    if (TryLockGame(lock) == GameLockState::kTaken) return GameLockWait::kTaken;
  }
}

void UnlockGame(GameLock& lock) {
  if (lock.fd_ < 0) return;
  HostClose(lock.fd_);
  lock.fd_ = -1;
}

void WriteGameBusy(const char* program, std::FILE* errors) {
  std::fprintf(errors, "%s: another program is working on this game; nothing was changed\n",
               program);
  std::fflush(errors);
}

void EndGameBusy(const char* program, std::FILE* errors) {
  WriteGameBusy(program, errors);
  std::exit(kExitGameBusy);
}

}  // namespace kvn
