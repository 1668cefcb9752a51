// The game's lock: no two of our programs change one game at once, and a
// day is never aged twice by accident.
//
// The lock has two parts, both on the game's folder, the current directory,
// itself: taking them makes no file in the folder, works in a read-only
// folder, is open to every user who may read the folder, and ends when the
// program releases them or ends, in whatever way.
//  - The lock proper, an exclusive flock of the folder (the lock that
//    `flock DIR command` takes), held by whoever changes the game's files:
//    dailymaint, initfiles and gamefiles restore for their whole run,
//    gamefiles backup while it copies, the editor only while it writes a
//    record (milliseconds), never while it waits for the operator. Everyone
//    who meets it held waits for it, up to a limit (kGameLockWaitLimitMs).
//  - The day marks, read locks of the folder's open description on single
//    bytes of it, set by the programs that do or undo a day (dailymaint,
//    initfiles, gamefiles restore) before they take the lock proper and
//    held until they end: a day program that finds another one's marks
//    refuses at once instead of waiting, so that it can never run right
//    after the other ends (LockGameForDay tells the protocol).
//
// It binds our programs only: the game program knows nothing of it. Where
// the folder cannot be opened or its file system offers no locks, the
// functions answer kTaken without a lock, and the program works as it
// would without one (its file work then reports any failure of its own).
#pragma once

#include <cstddef>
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

// Takes the lock proper at once, or finds it held.
[[nodiscard]] GameLockState TryLockGame(GameLock& lock);

// How long a program that waits for the lock waits at most: long enough for
// a night and a backup of the largest game to end.
inline constexpr int64_t kGameLockWaitLimitMs = 10 * 60 * 1000;
// How often a waiting program looks again.
inline constexpr int kGameLockPollMs = 50;

enum class GameLockWait : unsigned char {
  kTaken,    // held now, or no lock can be had here (as TryLockGame's kTaken)
  kRefused,  // another day program works on the game (LockGameForDay only)
  kGaveUp,   // another program held it for the whole of the limit
  kBroken,   // the break key ended the wait
};

// Takes the lock, waiting while another program holds it, and writes
// nothing: a look at once, then one every kGameLockPollMs until the lock is
// taken, `limit_ms` have passed or the break key is pressed, which ends the
// wait at once (its flag stays set for the caller's console).
[[nodiscard]] GameLockWait AwaitGameLock(GameLock& lock, int64_t limit_ms = kGameLockWaitLimitMs);
// As AwaitGameLock, for a batch program (gamefiles backup): when the lock
// is held, first one line on `errors`,
//   <program>: another program is working on this game; waiting up to 10 minutes
// (the limit as given). Nothing is written when the wait ends.
[[nodiscard]] GameLockWait LockGameWaiting(GameLock& lock, const char* program, std::FILE* errors,
                                           int64_t limit_ms = kGameLockWaitLimitMs);
// The lock for a day program (dailymaint, initfiles, gamefiles restore):
// kRefused at once, with no line, when another day program is alive and
// working on the game or starting with it; otherwise the lock proper as
// LockGameWaiting takes it, with its line when it must wait. The marks
// stay with the lock until UnlockGame or the program's end; on any other
// answer than kTaken nothing is held.
[[nodiscard]] GameLockWait LockGameForDay(GameLock& lock, const char* program, std::FILE* errors,
                                          int64_t limit_ms = kGameLockWaitLimitMs);
// Releases the lock and the marks; nothing to do when none is held.
void UnlockGame(GameLock& lock);

// Writes a wait's limit as the waiting lines give it, NUL-terminated, into
// `out` of `size` bytes: "10 minutes", "1 second", "250 milliseconds".
void FormatWaitLimit(int64_t limit_ms, char* out, size_t size);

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
// The start of dailymaint and initfiles: LockGameForDay with the whole
// limit, the break key watched meanwhile. Returns with the lock held (or
// none to be had); ends the program with EndGameBusy when another day
// program works on the game or the limit ran out, and with 255 when the
// break key ended the wait, having changed nothing.
void LockGameForDayOrEnd(GameLock& lock, const char* program, std::FILE* errors);

}  // namespace kvn
