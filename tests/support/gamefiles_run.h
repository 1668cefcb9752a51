// gamefiles run as the operator runs it, in the current directory, and the
// game and snapshots that its tests work on.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace kvn::test {

// Runs the built gamefiles with `arguments`.
ProgramRun RunGamefiles(const std::vector<std::string>& arguments, RunOptions options = {});

// The sample game with a day file in the current directory, the folder's
// mode 0700 (as the guide asks for a game's folder).
void WriteGameHere();

// The environment that freezes the clock at `when` ("2026-12-22
// 04:30:00"), in UTC, the monotonic clock left running.
std::vector<std::string> FrozenAt(const std::string& when);

// The names in `folder` (not "." or ".."), sorted.
std::vector<std::string> NamesIn(const std::string& folder);

// Every entry of `folder` by name with its mode, owner and group, and for
// a plain file its length and a hash of its bytes (its time of change
// instead when it is larger than 16 MiB), for a link its target: for
// comparing a folder before and after.
std::map<std::string, std::string> FolderState(const std::string& folder);

// gamefiles started with its standard error on a pipe (and its standard
// input from /dev/null), for a test that acts while it runs.
struct Started {
  pid_t pid = -1;
  int errors = -1;  // the read end of the pipe
};
Started StartGamefiles(const std::vector<std::string>& arguments);
// What `fd` gave until `text` came, it ended, or 20 seconds passed.
std::string ReadUntil(int fd, const std::string& text);
// The exit code of `pid` once it ends within 20 seconds; -1 when a signal
// ended it, -2 when it did not end (it is killed then).
int WaitExit(pid_t pid);

}  // namespace kvn::test
