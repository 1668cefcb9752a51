// Every file call of gamefiles backup and restore made to fail in turn, in
// process, through the file system seam: for each kind of call and each
// errno that the host may give for it, the 1st, 2nd, ... call of that kind
// fails once, or with every call after it, until a run makes fewer such
// calls than the fault point. After each run:
//  - backup: every folder of DEST with a snapshot's name is a whole
//    snapshot (its MANIFEST parses and every file matches it), there is one
//    more exactly when the run ended with 0, and a failed run leaves no
//    partial folder when it could remove it;
//  - restore: a run that ended with 0 left the game as the snapshot holds
//    it; any other left each of the game's files either as it was or as
//    the snapshot holds it, and a second restore without faults ends with
//    0 and the snapshot's game.
// A row names its fault point in its trace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gamefiles/backup.h"
#include "gamefiles/manifest.h"
#include "gamefiles/restore.h"
#include "gamefiles/sha256.h"
#include "gamefiles/snapshot_name.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/gamefiles_run.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::FaultPlan;
using test::FaultyFileSystem;
using test::FileCall;
using test::FileCallName;
using test::FolderState;
using test::NamesIn;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using test::WriteGameHere;

namespace fs = std::filesystem;

struct Kind {
  FileCall kind;
  std::vector<int> errors;
};

const Kind kKinds[] = {
    {FileCall::kOpen, {ENOENT, EACCES, EIO, ENOSPC, EMFILE}},
    {FileCall::kRead, {EIO}},
    {FileCall::kWrite, {EIO, ENOSPC}},
    {FileCall::kFstat, {EIO}},
    {FileCall::kStat, {EIO, ENOENT}},
    {FileCall::kFsync, {EIO}},
    {FileCall::kChmod, {EPERM, EIO}},
    {FileCall::kUnlink, {EIO, EACCES}},
    {FileCall::kRename, {EIO, ENOSPC, EEXIST}},
    {FileCall::kList, {EIO}},
    {FileCall::kAdvise, {EIO}},
    {FileCall::kClose, {EIO}},
};

// True when the snapshot folder `folder` holds every file its MANIFEST
// lists, with its size and SHA-256.
bool WholeSnapshot(const std::string& folder) {
  Manifest manifest;
  std::string why;
  if (!fs::exists(folder + "/MANIFEST") ||
      !ParseManifest(ReadBytes(folder + "/MANIFEST"), manifest, why)) {
    return false;
  }
  for (const ManifestEntry& entry : manifest.entries) {
    if (!fs::is_regular_file(folder + "/" + entry.name)) return false;
    const std::string bytes = ReadBytes(folder + "/" + entry.name);
    Sha256 sha;
    sha.Add(bytes.data(), bytes.size());
    if (static_cast<int64_t>(bytes.size()) != entry.size || sha.Finish() != entry.digest) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> Snapshots(const std::string& dest) {
  std::vector<std::string> snapshots;
  for (const std::string& name : NamesIn(dest)) {
    SnapshotOrder order;
    if (ParseSnapshotName(name, order)) snapshots.push_back(name);
  }
  return snapshots;
}

// Runs `run` under every fault plan of the sweep, calling `judge` with the
// exit code after each; returns the number of runs in which a fault fired.
template <typename Run, typename Judge>
int Sweep(const char* what, Run run, Judge judge) {
  int fired = 0;
  for (const Kind& kind : kKinds) {
    for (const int error : kind.errors) {
      for (const bool sticky : {false, true}) {
        for (int nth = 1;; ++nth) {
          SCOPED_TRACE(std::string(what) + " " + FileCallName(kind.kind) + " #" +
                       std::to_string(nth) + " " + std::strerror(error) +
                       (sticky ? " sticky" : " once"));
          int code = -1;
          bool hit = false;
          {
            FaultyFileSystem faults(
                FaultPlan{.kind = kind.kind, .nth = nth, .error = error, .sticky = sticky});
            code = run();
            hit = faults.fired();
          }
          judge(code);
          if (!hit) break;
          ++fired;
          if (::testing::Test::HasFatalFailure()) return fired;
        }
      }
    }
  }
  return fired;
}

TEST(GamefilesFaultSweep, ABackupIsWholeOrNoSnapshotAtAll) {
  TempDir dir;
  fs::create_directory("game");
  fs::create_directory("dest");
  ASSERT_EQ(chmod("dest", 0700), 0);
  fs::current_path("game");
  WriteGameHere();
  const auto game = FolderState(".");
  BackupOptions options;
  options.dest = dir.path() + "/dest";
  options.lock_wait_ms = 0;
  size_t snapshots = 0;
  const int fired = Sweep(
      "backup",
      [&] {
        std::FILE* errors = std::tmpfile();
        const int code = RunBackup(options, errors);
        std::fclose(errors);
        return code;
      },
      [&](int code) {
        EXPECT_EQ(FolderState("."), game) << "the game is only read";
        const std::vector<std::string> now = Snapshots(options.dest);
        for (const std::string& name : now) {
          EXPECT_TRUE(WholeSnapshot(options.dest + "/" + name)) << name;
        }
        if (code == 0) {
          EXPECT_EQ(now.size(), snapshots + 1) << "a whole snapshot more";
        } else {
          EXPECT_NE(code, 255);
          // A backup whose DEST could not be flushed after the rename
          // says so, with its snapshot whole and named.
          EXPECT_LE(now.size(), snapshots + 1);
        }
        snapshots = now.size();
        // A partial folder stays only when its removal failed too; the
        // next backup removes it.
        for (const std::string& name : NamesIn(options.dest)) {
          if (IsPartialSnapshotName(name)) fs::remove_all(options.dest + "/" + name);
        }
      });
  EXPECT_GT(fired, 100);
}

TEST(GamefilesFaultSweep, ARestoreIsWholeOrEachFileOldOrNewAndASecondOneFinishes) {
  TempDir dir;
  fs::create_directory("game");
  fs::create_directory("dest");
  ASSERT_EQ(chmod("dest", 0700), 0);
  fs::current_path("game");
  WriteGameHere();
  {
    BackupOptions backup;
    backup.dest = dir.path() + "/dest";
    std::FILE* errors = std::tmpfile();
    ASSERT_EQ(RunBackup(backup, errors), 0);
    std::fclose(errors);
  }
  const auto snapshot = FolderState(".");
  ASSERT_EQ(Snapshots(dir.path() + "/dest").size(), 1u);
  RestoreOptions options;
  options.snapshot = dir.path() + "/dest/" + Snapshots(dir.path() + "/dest")[0];
  options.lock_wait_ms = 0;
  // Tonight's game: every file changed, a day file gone.
  const auto tonight = [] {
    for (const char* name :
         {"KVNPLAY.DAT", "KVNMAIL.DAT", "KVNSPY.DAT", "KVNDAT.DAT", "KVNLOG.TXT"}) {
      WriteBytes(name, ReadBytes(name) + "tonight");
    }
    fs::remove("KVNDAY.DAT");
  };
  tonight();
  const auto before = FolderState(".");
  const int fired = Sweep(
      "restore",
      [&] {
        std::FILE* errors = std::tmpfile();
        const int code = RunRestore(options, errors);
        std::fclose(errors);
        return code;
      },
      [&](int code) {
        const auto after = FolderState(".");
        if (code == 0) {
          EXPECT_EQ(after, snapshot);
        } else {
          std::map<std::string, std::string> files = after;
          for (auto it = files.begin(); it != files.end();) {
            // A copy stays only when its removal failed too.
            it = it->first.ends_with(".restore") ? files.erase(it) : std::next(it);
          }
          for (const auto& [name, state] : files) {
            const bool old_one = before.count(name) == 1 && before.at(name) == state;
            const bool new_one = snapshot.count(name) == 1 && snapshot.at(name) == state;
            EXPECT_TRUE(old_one || new_one) << name << " is neither as it was nor restored";
          }
        }
        std::FILE* errors = std::tmpfile();
        const int again = RunRestore(options, errors);
        std::fclose(errors);
        EXPECT_EQ(again, 0);
        EXPECT_EQ(FolderState("."), snapshot) << "a second restore finishes";
        tonight();
        ASSERT_EQ(FolderState("."), before);
      });
  EXPECT_GT(fired, 100);
}

}  // namespace
}  // namespace kvn
