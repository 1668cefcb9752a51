#include "common/files/game_lock.h"

#include <cerrno>
#include <cstdlib>

#include "common/host/break_signal.h"
#include "common/host/host_clock.h"
#include "common/host/host_file.h"
#include "common/host/host_lock.h"
#include "common/host/host_user.h"

namespace kvn {
namespace {

// The day marks, bytes of the folder's record locks: a day program that
// has decided to work holds a read lock on kCommitByte; every day program
// alive holds one on kPresenceBase + its process number.
constexpr int64_t kCommitByte = 0;
constexpr int64_t kPresenceBase = 1;

constexpr int kExitBreakKey = 255;

enum class Flock : unsigned char { kHeld, kBusy, kNone };

Flock TryFlock(int fd) {
  const int rc = HostTryLockExclusive(fd);
  if (rc == 0) return Flock::kHeld;
  return rc == -EWOULDBLOCK ? Flock::kBusy : Flock::kNone;
}

// Looks for the flock on `fd` at once and then every kGameLockPollMs, until
// it is held (`held`) or no lock can be had (kTaken both), `limit_ms` have
// passed or the break key is pressed.
GameLockWait PollFlock(int fd, int64_t limit_ms, bool& held) {
  // The clock counts whole milliseconds: one more, so that the wait is
  // never shorter than its limit.
  const int64_t until = HostSteadyMs() + limit_ms + 1;
  for (;;) {
    const Flock look = TryFlock(fd);
    held = look == Flock::kHeld;
    if (look != Flock::kBusy) return GameLockWait::kTaken;
    const int64_t left = until - HostSteadyMs();
    if (left <= 0) return GameLockWait::kGaveUp;
    if (SleepUnlessBreak(static_cast<int>(left < kGameLockPollMs ? left : kGameLockPollMs))) {
      return GameLockWait::kBroken;
    }
  }
}

void WriteWaiting(const char* program, std::FILE* errors, int64_t limit_ms) {
  char limit[32];
  FormatWaitLimit(limit_ms, limit, sizeof limit);
  std::fprintf(errors, "%s: another program is working on this game; waiting up to %s\n", program,
               limit);
  std::fflush(errors);
}

enum class DayMarks : unsigned char {
  kAlone,    // both marks set, and no other day program works or starts
  kAnother,  // another day program: refuse
  kNone,     // the file system offers no record locks here
};

// Sets the marks of a day program on the folder `fd`. Why this is safe,
// whatever the timing: two day programs whose lives overlap both set their
// commit mark before they take the lock proper, and each keeps it for the
// whole of its life, its wait included. The one that sets it second sees
// the first one's in step 5 and refuses; so at most one ever works, and
// never one right after the other ended while both were alive. Both
// refusing needs both to pass steps 2 and 3 and both commits to come before
// both looks of step 5; the presence marks, by which of two starting
// together the one with the larger process number gives way in step 3,
// make that practically impossible, and it would end in 75 for both, never
// in a day done twice.
DayMarks MarkDayProgram(int fd) {
  const int64_t own = kPresenceBase + HostProcessId();
  int64_t found = 0;
  // 1. The presence mark.
  if (HostSetReadMark(fd, own) != 0) return DayMarks::kNone;
  // 2. Another day program has decided to work: refuse at once.
  int rc = HostFindOtherMark(fd, kCommitByte, 1, found);
  if (rc != 0) return rc > 0 ? DayMarks::kAnother : DayMarks::kNone;
  // 3. Another day program with a smaller number starts too: it goes first.
  rc = HostFindOtherMark(fd, kPresenceBase, own - kPresenceBase, found);
  if (rc != 0) return rc > 0 ? DayMarks::kAnother : DayMarks::kNone;
  // 4. The commit mark.
  if (HostSetReadMark(fd, kCommitByte) != 0) return DayMarks::kNone;
  // 5. Another one committed meanwhile.
  rc = HostFindOtherMark(fd, kCommitByte, 1, found);
  if (rc != 0) return rc > 0 ? DayMarks::kAnother : DayMarks::kNone;
  return DayMarks::kAlone;
}

}  // namespace

GameLockState TryLockGame(GameLock& lock) {
  if (lock.fd_ >= 0) return GameLockState::kTaken;
  const int fd = HostOpenDirectory(".");
  if (fd < 0) return GameLockState::kTaken;  // the file work will say why
  switch (TryFlock(fd)) {
    case Flock::kHeld:
      lock.fd_ = fd;
      return GameLockState::kTaken;
    case Flock::kBusy:
      HostClose(fd);
      return GameLockState::kBusy;
    case Flock::kNone:
      break;
  }
  HostClose(fd);
  return GameLockState::kTaken;
}

GameLockWait AwaitGameLock(GameLock& lock, int64_t limit_ms) {
  if (lock.fd_ >= 0) return GameLockWait::kTaken;
  const int fd = HostOpenDirectory(".");
  if (fd < 0) return GameLockWait::kTaken;
  bool held = false;
  const GameLockWait waited = PollFlock(fd, limit_ms, held);
  if (held) {
    lock.fd_ = fd;
  } else {
    HostClose(fd);
  }
  return waited;
}

GameLockWait LockGameWaiting(GameLock& lock, const char* program, std::FILE* errors,
                             int64_t limit_ms) {
  if (TryLockGame(lock) == GameLockState::kTaken) return GameLockWait::kTaken;
  WriteWaiting(program, errors, limit_ms);
  return AwaitGameLock(lock, limit_ms);
}

GameLockWait LockGameForDay(GameLock& lock, const char* program, std::FILE* errors,
                            int64_t limit_ms) {
  if (lock.fd_ >= 0) return GameLockWait::kTaken;
  const int fd = HostOpenDirectory(".");
  if (fd < 0) return GameLockWait::kTaken;  // the file work will say why
  const DayMarks marks = MarkDayProgram(fd);
  if (marks == DayMarks::kAnother) {
    HostClose(fd);  // and the marks with it
    return GameLockWait::kRefused;
  }
  switch (TryFlock(fd)) {
    case Flock::kHeld:
    case Flock::kNone:  // the marks alone, where they could be set
      lock.fd_ = fd;
      return GameLockWait::kTaken;
    case Flock::kBusy:
      break;
  }
  // Without marks no holder can be told from a day program: it is one, as
  // before the marks, and the day is not risked.
  if (marks == DayMarks::kNone) {
    HostClose(fd);
    return GameLockWait::kRefused;
  }
  WriteWaiting(program, errors, limit_ms);
  bool held = false;
  const GameLockWait waited = PollFlock(fd, limit_ms, held);
  // Taken without the flock (a file system that stopped offering it): the
  // marks are still held.
  if (waited == GameLockWait::kTaken) {
    lock.fd_ = fd;
  } else {
    HostClose(fd);
  }
  return waited;
}

void UnlockGame(GameLock& lock) {
  if (lock.fd_ < 0) return;
  HostClose(lock.fd_);
  lock.fd_ = -1;
}

void FormatWaitLimit(int64_t limit_ms, char* out, size_t size) {
  const char* unit = "millisecond";
  int64_t count = limit_ms;
  if (limit_ms > 0 && limit_ms % 60000 == 0) {
    unit = "minute";
    count = limit_ms / 60000;
  } else if (limit_ms > 0 && limit_ms % 1000 == 0) {
    unit = "second";
    count = limit_ms / 1000;
  }
  std::snprintf(out, size, "%lld %s%s", static_cast<long long>(count), unit, count == 1 ? "" : "s");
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

void LockGameForDayOrEnd(GameLock& lock, const char* program, std::FILE* errors) {
  // So that the break key ends a wait with its exit code, not by its signal.
  WatchBreakKey();
  switch (LockGameForDay(lock, program, errors)) {
    case GameLockWait::kTaken:
      return;
    case GameLockWait::kRefused:
    case GameLockWait::kGaveUp:
      EndGameBusy(program, errors);
    case GameLockWait::kBroken:
      break;
  }
  std::exit(kExitBreakKey);
}

}  // namespace kvn
