// The game's lock: no two of our programs work on one game at once.
//
// The lock is an exclusive advisory lock (flock) on the game's folder, the
// current directory, itself: taking it makes no file in the folder, works in
// a read-only folder, and is open to every user who may read the folder.
// dailymaint and initfiles hold it for their whole run, taken before they
// show or change anything; sysedit holds it from the read of a record that
// it may write back until that write. A program that finds it held changes
// nothing. The lock ends when it is released or when its process ends, in
// whatever way.
//
// It binds our programs only: the game program knows nothing of it. Where
// the folder cannot be opened or its file system offers no locks,
// TryLockGame answers kTaken without a lock, and the program works as it
// would without one (its file work then reports any failure of its own).
#pragma once

#include <cstdint>
#include <cstdio>

namespace kvn {

struct GameLock {
  int fd_ = -1;  // the folder while the lock is held, otherwise -1
};

enum class GameLockState : unsigned char {
  kTaken,  // held now, or no lock can be had here
  kBusy,   // another program holds it: change nothing
};

[[nodiscard]] GameLockState TryLockGame(GameLock& lock);

// How long a program that waits for the lock waits at most: long enough for
// a night and a backup of the largest game to end.
inline constexpr int64_t kGameLockWaitLimitMs = 10 * 60 * 1000;
// How often a waiting program looks again.
inline constexpr int kGameLockPollMs = 50;

enum class GameLockWait : unsigned char {
  kTaken,   // held now, or no lock can be had here (as TryLockGame's kTaken)
  kGaveUp,  // another program held it for the whole of the limit
  kBroken,  // the break key ended the wait
};

// Takes the lock, waiting while another program holds it: at once when it
// is free; otherwise first one line on `errors`,
//   <program>: another program is working on this game; waiting up to 10 minutes
// (the limit as given), then a look every kGameLockPollMs until the lock is
// taken, `limit_ms` have passed or the break key is pressed, which ends the
// wait at once. Nothing is written when the wait ends.
[[nodiscard]] GameLockWait LockGameWaiting(GameLock& lock, const char* program, std::FILE* errors,
                                           int64_t limit_ms = kGameLockWaitLimitMs);
// Releases the lock; nothing to do when it is not held.
void UnlockGame(GameLock& lock);

// dailymaint and initfiles end with this code when the game is locked:
// EX_TEMPFAIL, try again later; no result code is 75.
inline constexpr int kExitGameBusy = 75;

// Writes "<program>: another program is working on this game; nothing was
// changed" and a line end to `errors`.
void WriteGameBusy(const char* program, std::FILE* errors);
// Ends a batch program that found the game locked, before its console
// started: writes "<program>: another program is working on this game;
// nothing was changed" and a line end to `errors` and exits with
// kExitGameBusy.
[[noreturn]] void EndGameBusy(const char* program, std::FILE* errors);

}  // namespace kvn
