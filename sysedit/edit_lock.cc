#include "sysedit/edit_lock.h"

#include "common/console/console.h"

namespace kvn {

bool LockGameForEdit(GameLock& lock, CallSite where) {
  if (TryLockGame(lock) == GameLockState::kTaken) return true;
  PutText("Another program is working on this game.", 0, where);
  EndLine(where);
  return false;
}

}  // namespace kvn
