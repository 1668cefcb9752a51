/*
 * Tries the lock without waiting, so that a free one brings no message, and only then announces
 * the limit and waits; a wait that is refused or runs out ends in the second message and false.
 */
#include "sysedit/edit_lock.h"

#include "common/console/console.h"

namespace kvn {

bool LockGameForEdit(GameLock& lock, int64_t limit_ms, CallSite where) {
  if (TryLockGame(lock) == GameLockState::kTaken) return true;
  char limit[32];
  FormatWaitLimit(limit_ms, limit, sizeof limit);
  PutText("Another program is working on this game; waiting up to ", 0, where);
  PutText(limit, 0, where);
  PutText(".", 0, where);
  EndLine(where);
  switch (AwaitGameLock(lock, limit_ms)) {
    case GameLockWait::kTaken:
      return true;
    case GameLockWait::kBroken:
      ExamineBreakKey();  // ends the program
      break;
    case GameLockWait::kRefused:
    case GameLockWait::kGaveUp:
      break;
  }
  PutText("Another program is working on this game.", 0, where);
  EndLine(where);
  return false;
}

}  // namespace kvn
