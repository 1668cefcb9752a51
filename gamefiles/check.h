// gamefiles check [--json]: is the game in the current directory whole,
// and will the next night go through? It changes no file and takes no lock
// (it only looks whether another program holds the lock now, holding it no
// longer than that look).
//
// It looks at the game's folder (who may read it), at each record file
// (there, in one letter case only, a plain file with one name, with a write
// permission bit, usable by the game's user, whole records, a count within
// the record numbers), at the day file and a stale SCRAP, at copies that a
// restore left, at KVNDAT.DAT (there, its line ends, the log's name) and at
// the log (a plain file of the game's folder that the owner of KVNDAT.DAT
// may write), at the lock, and at the records whose country numbers point
// nowhere: a message to a country that does not exist or from one that
// does not exist other than 0 (the automatic messages), a spy group placed
// from or in a country that does not exist; deleted messages and dead spy
// groups, which the next night removes, are left out. Findings:
// findings.h.
#pragma once

#include <cstdio>

namespace kvn {

struct CheckOptions {
  bool json = false;
};

// The subcommand: the findings on `out`; returns 0 without findings, 1 with
// warnings only, 2 when the next night would fail or lose data.
[[nodiscard]] int RunCheck(const CheckOptions& options, std::FILE* out);

}  // namespace kvn
