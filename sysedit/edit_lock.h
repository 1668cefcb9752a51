// The editors' hold on the game's lock (common/files/game_lock.h): only
// while they write, never while they wait for the operator. The write-back
// of a changed record (write_back.h) and the append of a new one take it
// right before they look at the file and release it right after the
// write. The listings and the log actions take none, so that an editor
// left open anywhere keeps no other program from its work.
#pragma once

#include <cstdint>

#include "common/files/game_lock.h"
#include "common/files/io_result.h"

namespace kvn {

// Takes the lock for one write: at once when it is free. While another
// program holds it, first the line
//   Another program is working on this game; waiting up to 10 minutes.
// (the limit as given), then the wait (game_lock.h). True once the lock is
// held (or none can be had here). When the limit runs out, writes
// "Another program is working on this game." and a line end and returns
// false: the action then writes nothing and returns to the menu, which is
// no failure, and no report follows. The break key ends the wait and the
// program (^C, 255), with nothing written.
[[nodiscard]] bool LockGameForEdit(GameLock& lock, int64_t limit_ms = kGameLockWaitLimitMs,
                                   CallSite where = CallSite::current());

}  // namespace kvn
