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

// The files of the game that WriteGameHere writes, which a snapshot holds.
inline const std::vector<std::string> kGameFiles = {"KVNPLAY.DAT", "KVNMAIL.DAT", "KVNSPY.DAT",
                                                    "KVNDAY.DAT",  "KVNDAT.DAT",  "KVNLOG.TXT"};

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

// gamefiles started as StartProgram starts a program, for a test that acts
// while it runs.
Started StartGamefiles(const std::vector<std::string>& arguments);

}  // namespace kvn::test
