// gamefiles restore: after a failed night the game's files are the
// backup's again, byte for byte, with the owners and modes of the game's
// present files; a snapshot that does not hold (a flipped byte, a link, a
// malformed MANIFEST, another game's) is refused with nothing changed; no
// set-id or sticky bit comes back; a rename that fails between the renames
// is said, and a second restore finishes; a locked game is waited for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/files/game_lock.h"
#include "gamefiles/restore.h"
#include "tests/support/file_attributes.h"
#include "tests/support/gamefiles_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::AccessListOf;
using test::BuiltProgram;
using test::Exists;
using test::ExtendedAttributesOf;
using test::FaultShimLibrary;
using test::FolderState;
using test::FrozenAt;
using test::NamesIn;
using test::ProgramRun;
using test::ReadBytes;
using test::ReadUntil;
using test::RunGamefiles;
using test::RunOptions;
using test::RunProgram;
using test::Started;
using test::StartGamefiles;
using test::TempDir;
using test::WaitExit;
using test::WriteBytes;
using test::WriteGameHere;

namespace fs = std::filesystem;

// A game in ./game with owners and modes of its own, and a snapshot of it
// in ./backups/20261222T042500Z; the current directory is the game's.
class RestoreTest : public ::testing::Test {
 protected:
  // The order counts: owners and modes are set first, then the state is recorded, then the backup
  // is made, so backed_up_ and the snapshot describe the same game. A fatal failure in here keeps
  // the test body from running.
  void SetUp() override {
    fs::create_directory("game");
    fs::create_directory("backups");
    ASSERT_EQ(chmod("backups", 0700), 0);
    fs::current_path("game");
    WriteGameHere();
    // Needs root. The owner, group and modes differ from file to file, so a restore that gave all
    // files the same ones would be seen in FolderState.
    ASSERT_EQ(chown("KVNMAIL.DAT", 4321, 54321), 0);
    ASSERT_EQ(chmod("KVNMAIL.DAT", 0660), 0);
    ASSERT_EQ(chmod("KVNPLAY.DAT", 0640), 0);
    ASSERT_EQ(chmod("KVNDAT.DAT", 0600), 0);
    backed_up_ = FolderState(".");
    RunOptions at;
    // The snapshot's folder is named by the time of the backup. Freezing the clock at 04:25:00
    // makes that name the 20261222T042500Z that Snapshot() returns.
    at.env = FrozenAt("2026-12-22 04:25:00");
    const ProgramRun backup = RunGamefiles({"backup", dir_.path() + "/backups"}, at);
    ASSERT_EQ(backup.exit_code, 0) << backup.errors;
    ASSERT_TRUE(Exists(Snapshot()));
  }
  // The path is absolute, so it still holds after a test has moved to another folder.
  std::string Snapshot() const { return dir_.path() + "/backups/20261222T042500Z"; }
  ProgramRun Restore(const std::vector<std::string>& more = {}, RunOptions options = {}) {
    // Further options come after the snapshot's path. Restore acts on the current directory, so a
    // test picks the game by where it stands.
    std::vector<std::string> arguments = {"restore", Snapshot()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunGamefiles(arguments, options);
  }
  // A night that fails at its fourth write (a country), as the guide's
  // runbook has it: every file but the spies' changed.
  void FailANight() {
    // An ASSERT that fails in this helper ends the helper alone, and the calling test would carry
    // on.
    RunOptions faulty;
    faulty.env = test::FrozenClock();
    faulty.env.back() += "";
    faulty.env.push_back("FAULT_OP=write");
    faulty.env.push_back("FAULT_ERRNO=EIO");
    faulty.env.push_back("FAULT_NTH=4");
    // The frozen clock is itself a preloaded library. The fault library is joined to the same
    // LD_PRELOAD entry with a colon, so that both are loaded into the one program.
    for (std::string& entry : faulty.env) {
      if (entry.rfind("LD_PRELOAD=", 0) == 0) entry += ":" + FaultShimLibrary();
    }
    const ProgramRun night = RunProgram(BuiltProgram("dailymaint"), faulty);
    ASSERT_EQ(night.exit_code, 160) << night.errors;
    // Makes sure the night did change the players' file; with the game still equal to the backup,
    // a restore that did nothing would pass.
    ASSERT_NE(ReadBytes("KVNPLAY.DAT"), ReadBytes(Snapshot() + "/KVNPLAY.DAT"));
  }
  std::map<std::string, std::string> backed_up_;
  TempDir dir_;
};

TEST_F(RestoreTest, AfterAFailedNightTheGameIsTheBackupAgainWithItsPresentOwnersAndModes) {
  FailANight();
  ASSERT_FALSE(Exists("KVNDAY.DAT")) << "the failed night erased the day file";
  // Owners and modes given since the backup are the ones kept.
  ASSERT_EQ(chown("KVNSPY.DAT", 777, 888), 0);
  ASSERT_EQ(chmod("KVNSPY.DAT", 0664), 0);
  // The expected state has no such file, so a copy left over from earlier must neither stop the
  // restore nor survive it.
  WriteBytes("KVNDAY.DAT.restore", "left by an earlier restore");
  std::map<std::string, std::string> expected = backed_up_;
  // An entry starts with the octal mode and the owner and group. Just that start is replaced, so
  // the rest of the entry still has to match the backup.
  expected["KVNSPY.DAT"].replace(0, std::string("100644 0:0").size(), "100664 777:888");
  const ProgramRun run = Restore();
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  // A restore that succeeds says nothing on either stream.
  EXPECT_EQ(run.output + run.errors, "");
  EXPECT_EQ(FolderState("."), expected);
}

TEST_F(RestoreTest, ASnapshotThatDoesNotHoldIsRefusedWithNothingChanged) {
  FailANight();
  const std::string snapshot = Snapshot();
  // Each row damages the snapshot in one way. The line field is just the reason; the loop puts the
  // common start with the snapshot's path in front of it.
  const struct {
    const char* name;
    std::function<void()> damage;
    std::string line;
    int exit_code;
  } cases[] = {
      {"a flipped byte",
       [&] {
         std::string bytes = ReadBytes(snapshot + "/KVNMAIL.DAT");
         // One flipped bit leaves the size as it was, so the SHA-256 alone can tell.
         bytes[100] = static_cast<char>(bytes[100] ^ 0x01);
         WriteBytes(snapshot + "/KVNMAIL.DAT", bytes);
       },
       "KVNMAIL.DAT in it does not match its size and SHA-256 in the MANIFEST (code 65)", 65},
      {"a byte more",
       [&] { WriteBytes(snapshot + "/KVNSPY.DAT", ReadBytes(snapshot + "/KVNSPY.DAT") + "x"); },
       "KVNSPY.DAT in it does not match its size and SHA-256 in the MANIFEST (code 65)", 65},
      {"a link to the same bytes",
       [&] {
         // The bytes behind the link are the right ones, so a check of size and hash alone would
         // accept it.
         fs::rename(snapshot + "/KVNPLAY.DAT", dir_.path() + "/players");
         fs::create_symlink(dir_.path() + "/players", snapshot + "/KVNPLAY.DAT");
       },
       "KVNPLAY.DAT in it is a symbolic link (code 65)", 65},
      {"a file missing", [&] { fs::remove(snapshot + "/KVNLOG.TXT"); },
       "KVNLOG.TXT is missing from it (code 65)", 65},
      {"a malformed MANIFEST",
       [&] {
         std::string manifest = ReadBytes(snapshot + "/MANIFEST");
         // Both words have 11 characters, so nothing but the name of the kind changes. If "# file
         // mail" were not there, find would give npos and replace would throw.
         manifest.replace(manifest.find("# file mail"), 11, "# file post");
         WriteBytes(snapshot + "/MANIFEST", manifest);
       },
       "its MANIFEST is malformed: line 4 is no \"# file\" line of this form (code 65)", 65},
      {"no MANIFEST", [&] { fs::remove(snapshot + "/MANIFEST"); }, "it holds no MANIFEST (code 65)",
       65},
      {"a snapshot others may write", [&] { ASSERT_EQ(chmod(snapshot.c_str(), 0777), 0); },
       "other users may write it (code 5)", 5},
      {"a snapshot that is a link",
       [&] {
         // The whole snapshot stays intact behind the link; the link itself is the reason for
         // refusing.
         fs::rename(snapshot, snapshot + ".real");
         fs::create_symlink(snapshot + ".real", snapshot);
       },
       "it is a symbolic link (code 5)", 5},
  };
  // This is the game after the failed night, not the backup, so even a partly done restore would
  // be seen.
  const auto game = FolderState(".");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string kept = dir_.path() + "/kept";
    // The copy is made before the damage, and links are copied as links, so each case starts from
    // a whole snapshot.
    fs::copy(snapshot, kept, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    c.damage();
    const ProgramRun run = Restore();
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.errors, "gamefiles: cannot restore from " + snapshot + ": " + c.line + "\n");
    EXPECT_EQ(FolderState("."), game) << "nothing changed, no copy left";
    // If the snapshot's path is a link by now, remove_all deletes the link and leaves its target,
    // so the renamed folder is removed separately. Both must be gone before the next case can use
    // the names again.
    fs::remove_all(snapshot);
    if (Exists(snapshot + ".real")) fs::remove_all(snapshot + ".real");
    fs::rename(kept, snapshot);
  }
  // By now the snapshot has been copied and put back once a case. That it still restores shows the
  // refusals came from the damage and not from the copying.
  EXPECT_EQ(Restore().exit_code, 0) << "the snapshot itself was whole";
}

TEST_F(RestoreTest, NoSetIdOrStickyBitComesBack) {
  // A file missing now takes the MANIFEST's owner, group and mode, and a
  // present one its own; neither keeps a set-id or sticky bit.
  const std::string manifest = std::regex_replace(ReadBytes(Snapshot() + "/MANIFEST"),
                                                  std::regex("\n# file day ([0-9]+) 0644 0 0 "),
                                                  "\n# file day $1 7755 4321 4321 ");
  // If the pattern did not match, regex_replace would return the text unchanged and the test would
  // check nothing.
  ASSERT_NE(manifest, ReadBytes(Snapshot() + "/MANIFEST"));
  WriteBytes(Snapshot() + "/MANIFEST", manifest);
  fs::remove("KVNDAY.DAT");
  // 06750 has the set-user-id and set-group-id bits and 01644 the sticky bit; after the restore
  // 0750 and 0644 are to be left.
  ASSERT_EQ(chmod("KVNPLAY.DAT", 06750), 0);
  ASSERT_EQ(chmod("KVNSPY.DAT", 01644), 0);
  const ProgramRun run = Restore();
  ASSERT_EQ(run.exit_code, 0) << run.errors << manifest;
  struct stat st;
  ASSERT_EQ(stat("KVNDAY.DAT", &st), 0);
  // The mask drops the file type and keeps all twelve mode bits, so a special bit that came back
  // would show. From the MANIFEST's 7755 that leaves 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4321u);
  ASSERT_EQ(stat("KVNPLAY.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(stat("KVNSPY.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A restored file serves whoever could use the file it replaces: its
// access control list and other extended attributes too, as a file that
// the night rebuilds keeps them.
TEST_F(RestoreTest, ARestoredFileKeepsThePresentFilesAccessListAndAttributes) {
  // Where access lists cannot be used the test is skipped with the reason given, not failed.
  const std::string why = test::WhyNoAccessLists();
  if (!why.empty()) GTEST_SKIP() << why;
  bool ok = false;
  test::RunAttributeTool("setfacl", {"-m", "u:65534:rw", "KVNMAIL.DAT"}, &ok);
  ASSERT_TRUE(ok);
  test::RunAttributeTool("setfattr", {"-n", "user.note", "-v", "kept", "KVNMAIL.DAT"}, &ok);
  ASSERT_TRUE(ok);
  const std::map<std::string, std::string> attributes = ExtendedAttributesOf("KVNMAIL.DAT");
  // Makes sure the access list is among the attributes collected, so that comparing the maps later
  // covers it too.
  ASSERT_EQ(attributes.count("system.posix_acl_access"), 1u);
  const std::string access_list = AccessListOf("KVNMAIL.DAT");
  // The attributes were recorded before the night, so they have to last through both the failed
  // night and the restore.
  FailANight();
  const ProgramRun run = Restore();
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), ReadBytes(Snapshot() + "/KVNMAIL.DAT"));
  EXPECT_EQ(ExtendedAttributesOf("KVNMAIL.DAT"), attributes);
  EXPECT_EQ(AccessListOf("KVNMAIL.DAT"), access_list);
}

TEST_F(RestoreTest, AnotherGamesSnapshotIsTakenOnlyWhenAskedFor) {
  // The other folder is empty, so no file there can lend its owner or mode. The snapshot names the
  // folder it came from, and that is what the first restore refuses.
  fs::current_path("..");
  fs::create_directory("other");
  ASSERT_EQ(chmod("other", 0700), 0);
  fs::current_path("other");
  const auto empty = FolderState(".");
  const ProgramRun refused = Restore();
  EXPECT_EQ(refused.exit_code, 65);
  EXPECT_EQ(refused.errors, "gamefiles: cannot restore from " + Snapshot() +
                                ": it is a snapshot of the game in " + dir_.path() +
                                "/game, not of this one (--from-other-folder takes it all the "
                                "same) (code 65)\n");
  // The refusal comes before anything is written, not even a temporary copy.
  EXPECT_EQ(FolderState("."), empty);
  const ProgramRun moved = Restore({"--from-other-folder"});
  EXPECT_EQ(moved.exit_code, 0) << moved.errors;
  EXPECT_EQ(FolderState("."), backed_up_) << "a missing file takes the MANIFEST's owner and mode";
}

TEST_F(RestoreTest, AFailureBetweenTheRenamesIsSaidAndASecondRestoreFinishes) {
  FailANight();
  const auto night = FolderState(".");
  RunOptions faulty;
  // The fault is tied to one path, so the renames before KVNSPY.DAT succeed. They go in the order
  // the message lists: players, mail, spies, day file, configuration, log.
  faulty.env = {"LD_PRELOAD=" + FaultShimLibrary(), "FAULT_OP=rename", "FAULT_ERRNO=EIO",
                "FAULT_PATH=KVNSPY.DAT"};
  const ProgramRun failed = Restore({}, faulty);
  EXPECT_EQ(failed.exit_code, 162);
  EXPECT_EQ(failed.errors,
            "gamefiles: cannot put KVNSPY.DAT in place: general failure; restored: KVNPLAY.DAT, "
            "KVNMAIL.DAT; as they were: KVNSPY.DAT, KVNDAY.DAT, KVNDAT.DAT, KVNLOG.TXT; restore "
            "the same snapshot again to finish (code 162)\n");
  // Two files are the backup's and the others the night's. The comparison also proves that no
  // .restore copies stay behind after the failure.
  auto expected = night;
  expected["KVNPLAY.DAT"] = backed_up_["KVNPLAY.DAT"];
  expected["KVNMAIL.DAT"] = backed_up_["KVNMAIL.DAT"];
  EXPECT_EQ(FolderState("."), expected) << "the renamed ones restored, the others as they were";
  const ProgramRun again = Restore();
  EXPECT_EQ(again.exit_code, 0) << again.errors;
  EXPECT_EQ(FolderState("."), backed_up_);
}

TEST_F(RestoreTest, WhatStandsInTheWayIsRemovedOrRefusedAndNeverWrittenThrough) {
  // Both links below lead to this file. A restore that opened either name for writing would change
  // it.
  WriteBytes("../outside", "kept");
  // A link planted at a copy's name is removed; one at a game file's name
  // is replaced by the file, with the MANIFEST's owner and mode.
  fs::create_symlink(dir_.path() + "/outside", "KVNPLAY.DAT.restore");
  fs::remove("KVNMAIL.DAT");
  fs::create_symlink(dir_.path() + "/outside", "KVNMAIL.DAT");
  // A file the snapshot does not hold goes; one in another letter case is
  // the one restored.
  fs::rename("KVNSPY.DAT", "kvnspy.dat");
  const ProgramRun run = Restore();
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(ReadBytes("../outside"), "kept");
  auto expected = backed_up_;
  // The spies' entry moves to the lower-case key: the restored file keeps the name found in the
  // folder, and no second file in capitals appears beside it.
  expected["kvnspy.dat"] = expected["KVNSPY.DAT"];
  expected.erase("KVNSPY.DAT");
  EXPECT_EQ(FolderState("."), expected);

  // The starting state for the refusals below; the last line of the test compares with it once
  // every undo has run.
  const auto game = FolderState(".");
  const struct {
    const char* name;
    std::function<void()> plant;
    std::function<void()> undo;
    const char* line;
  } cases[] = {
      {"a folder at a copy's name", [] { fs::create_directory("KVNDAT.DAT.restore"); },
       [] { fs::remove("KVNDAT.DAT.restore"); },
       "gamefiles: cannot make KVNDAT.DAT.restore in the game's folder: access denied (code 5)\n"},
      {"a read-only game file", [] { test::MakeReadOnly("KVNDAY.DAT"); },
       [] { ASSERT_EQ(chmod("KVNDAY.DAT", 0644), 0); },
       "gamefiles: cannot restore KVNDAY.DAT: it is read-only (no write permission bit) (code "
       "5)\n"},
      {"a folder at a game file's name",
       [] {
         // The log is moved out of the game and not deleted, so that undo can bring back the same
         // file with its owner and mode.
         fs::rename("KVNLOG.TXT", "../log");
         fs::create_directory("KVNLOG.TXT");
       },
       [] {
         fs::remove("KVNLOG.TXT");
         fs::rename("../log", "KVNLOG.TXT");
       },
       "gamefiles: cannot restore KVNLOG.TXT: something other than a plain file is in its place "
       "(code 5)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    // Taken with the obstacle in place, so the comparison also shows that the restore did not
    // clear it away.
    const auto before = FolderState(".");
    const ProgramRun refused = Restore();
    EXPECT_EQ(refused.exit_code, 5);
    EXPECT_EQ(refused.errors, c.line);
    EXPECT_EQ(FolderState("."), before) << "nothing changed, no copy left";
    c.undo();
  }
  EXPECT_EQ(FolderState("."), game);
}

TEST_F(RestoreTest, AGameFileTheSnapshotDoesNotHoldGoes) {
  // A snapshot of the game without its day file and configuration.
  fs::remove("KVNDAY.DAT");
  // Done before the backup, so the new snapshot lists neither file; both are written again after
  // it.
  fs::remove("KVNDAT.DAT");
  RunOptions at;
  // One minute after the snapshot of SetUp, which gives this one a name of its own,
  // 20261222T042600Z.
  at.env = FrozenAt("2026-12-22 04:26:00");
  ASSERT_EQ(RunGamefiles({"backup", dir_.path() + "/backups"}, at).exit_code, 0);
  sample::WriteDayFile();
  ASSERT_EQ(sample::WriteConfiguration("KVNLOG.TXT"), 0);
  const ProgramRun run = RunGamefiles({"restore", dir_.path() + "/backups/20261222T042600Z"});
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  // Restoring means going back to the whole of the snapshot, so a day file or configuration made
  // after it is removed.
  EXPECT_FALSE(Exists("KVNDAY.DAT"));
  EXPECT_FALSE(Exists("KVNDAT.DAT"));
  EXPECT_TRUE(Exists("KVNLOG.TXT")) << "a log the snapshot does not hold stays";
}

constexpr char kWaiting[] =
    "gamefiles: another program is working on this game; waiting up to 10 minutes\n";

TEST_F(RestoreTest, ALockedGameIsWaitedForAndTheRestoreGoesOnOnceItIsFree) {
  FailANight();
  // O_CLOEXEC matters: a child that inherited this descriptor would share the lock, and the close
  // below would not free it.
  const int holder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const auto night = FolderState(".");
  Started restore = StartGamefiles({"restore", Snapshot()});
  // Waits for the line itself, not for a length of time. Once it has come the restore is known to
  // be waiting, and the next check of the folder means something.
  EXPECT_EQ(ReadUntil(restore.errors, kWaiting), kWaiting);
  EXPECT_EQ(FolderState("."), night) << "nothing while it waits";
  // The test holds the one descriptor for this lock, so closing it frees the lock and lets the
  // restore go on.
  close(holder);
  EXPECT_EQ(WaitExit(restore.pid), 0);
  close(restore.errors);
  EXPECT_EQ(FolderState("."), backed_up_);
}

TEST_F(RestoreTest, AGameLockedForTheWholeLimitIsGivenUpOnWithNothingChanged) {
  FailANight();
  const auto night = FolderState(".");
  GameLock holder;
  ASSERT_EQ(TryLockGame(holder), GameLockState::kTaken);
  // RunRestore is called directly, in the test's own process, because the wait can be set to 200
  // milliseconds there. The program's limit, as its line says, is 10 minutes.
  RestoreOptions options;
  options.snapshot = Snapshot();
  options.lock_wait_ms = 200;
  std::FILE* errors = std::tmpfile();
  EXPECT_EQ(RunRestore(options, errors), 75);
  // Both lines are expected: the announcement of the wait, with the limit in milliseconds, and
  // then the giving up. The state compared next shows that the second line is true.
  EXPECT_EQ(test::ReadStream(errors),
            "gamefiles: another program is working on this game; waiting up to 200 "
            "milliseconds\n"
            "gamefiles: another program is working on this game; nothing was changed\n");
  EXPECT_EQ(FolderState("."), night);
  UnlockGame(holder);
}

// A restore undoes days, so it is a day program: while a night (played by
// the test) works on the game it refuses at once, without the line of a
// wait, where it would otherwise put the old days back over the night's.
TEST_F(RestoreTest, ANightAtWorkRefusesTheRestoreAtOnce) {
  FailANight();
  const auto night_state = FolderState(".");
  std::FILE* unused = std::tmpfile();
  GameLock night;
  // Takes the lock the way a day program does, under the name dailymaint. This is what sets the
  // case apart from the plain lock above, which the restore waits for.
  ASSERT_EQ(LockGameForDay(night, "dailymaint", unused, 100), GameLockWait::kTaken);
  RestoreOptions options;
  options.snapshot = Snapshot();
  // The limit is long enough to tell the two outcomes apart: a restore that waited would take the
  // full 3 seconds and fail the time check below.
  options.lock_wait_ms = 3000;
  std::FILE* errors = std::tmpfile();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunRestore(options, errors), 75);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000))
      << "at once, not after the limit";
  // One line and not two: the announcement of a wait must be missing, although the exit code 75 is
  // the same as after a wait that ran out.
  EXPECT_EQ(test::ReadStream(errors),
            "gamefiles: another program is working on this game; nothing was changed\n");
  EXPECT_EQ(FolderState("."), night_state);
  UnlockGame(night);
  std::fclose(unused);
}

}  // namespace
}  // namespace kvn
