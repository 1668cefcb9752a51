// The editors' hold on the game's lock (common/files/game_lock.h): the country
// editor and the spy and message editors take it right before they read a
// record that they may write back (or, to add one, before they count the
// records) and release it right after that write, or when the action ends
// without one. The listings and the log actions take none, so that an
// editor left open at its menu keeps no other program from its work.
#pragma once

#include "common/files/game_lock.h"
#include "common/files/io_result.h"

namespace kvn {

// Takes the lock for one record. When another program holds it, writes
// "Another program is working on this game." and a line end and returns
// false: the action then returns to the menu with nothing read or written.
// That is no failure, and no report follows.
[[nodiscard]] bool LockGameForEdit(GameLock& lock, CallSite where = CallSite::current());

}  // namespace kvn
