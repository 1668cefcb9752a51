// The file layer's operations for rebuilding a file through a copy: the
// code-returning count and end test, cutting a file, flushing it, the
// scratch file, giving the copy the original's attributes, and the
// replacement of the original.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "common/files/record_file.h"
#include "common/files/whole_file.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::AtEnd;
using test::Exists;
using test::FileSize;
using test::MakeReadOnly;
using test::PatternBytes;
using test::ReadBytes;
using test::RecordsIn;
using test::TempDir;
using test::WriteBytes;

class FileRebuildTest : public ::testing::Test {
 protected:
  void SetUp() override { PendingIoResult = 0; }
  TempDir dir_;
};

// Runs `body` in a forked child in which the kernel answers the listed
// system calls with `err`; the child's exit status is what `body` returns.
int RunWithFailingCalls(std::initializer_list<int> calls, int err,
                        const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    sock_filter filter[16];
    size_t n = 0;
    filter[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    for (const int call : calls) {
      filter[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1);
      filter[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(err));
    }
    filter[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    sock_fprog program{static_cast<unsigned short>(n), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(200);
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) _exit(201);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `body` in a forked child that has given up root for `uid` with
// `groups` (the first one its own group); the child's exit status is what
// `body` returns, 200 when the change of user failed.
int RunAsUser(uid_t uid, std::vector<gid_t> groups, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(groups.size(), groups.data()) != 0 ||
        setresgid(groups[0], groups[0], groups[0]) != 0 || setresuid(uid, uid, uid) != 0) {
      _exit(200);
    }
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Attributes {
  uint32_t mode, uid, gid;
  bool operator==(const Attributes&) const = default;
};

Attributes AttributesOf(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0) return {0, 0, 0};
  return {static_cast<uint32_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

TEST_F(FileRebuildTest, CodeReturningCountAndEndTellAFailureFromAnEmptyFile) {
  RecordFile closed;
  int32_t count = 99;
  EXPECT_EQ(RecordCount(closed, count), kFileNotOpen);
  EXPECT_EQ(count, 0);
  bool at_end = false;
  EXPECT_EQ(AtEndOfFile(closed, at_end), kFileNotOpen);
  EXPECT_TRUE(at_end) << "a loop that ignored the code would still stop";
  EXPECT_EQ(PendingIoResult, kFileNotOpen);

  PendingIoResult = 0;
  WriteBytes("KVNMAIL.DAT", PatternBytes(2 * 79 + 5));
  RecordFile f;
  ASSERT_EQ(OpenRecordFile(f, "KVNMAIL.DAT", 79), 0);
  EXPECT_EQ(RecordCount(f, count), 0);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(SeekRecord(f, 2), 0);
  EXPECT_EQ(AtEndOfFile(f, at_end), 0);
  EXPECT_FALSE(at_end) << "the partial record is still ahead";
  CloseRecordFile(f);
  EXPECT_EQ(PendingIoResult, 0);
}

TEST_F(FileRebuildTest, TruncateKeepsTheFirstRecordsAndEndsThere) {
  const std::string old = PatternBytes(2 * 79 + 30, 4);
  WriteBytes("KVNMAIL.DAT", old);
  RecordFile f;
  ASSERT_EQ(OpenRecordFile(f, "KVNMAIL.DAT", 79), 0);
  EXPECT_EQ(TruncateRecordFile(f, -1), kDeviceSeekError);
  EXPECT_EQ(TruncateRecordFile(f, 2), 0);
  EXPECT_EQ(f.position_, 2 * 79) << "positioned at the new end, from the start";
  EXPECT_TRUE(AtEnd(f));
  CloseRecordFile(f);
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), old.substr(0, 2 * 79));
}

TEST_F(FileRebuildTest, OperationsOnAClosedHandleFailWith103) {
  RecordFile closed;
  RecordFile other;
  EXPECT_EQ(TruncateRecordFile(closed, 0), kFileNotOpen);
  EXPECT_EQ(SyncRecordFileToDisk(closed), kFileNotOpen);
  EXPECT_EQ(CopyFileAttributes(closed, other), kFileNotOpen);
}

TEST_F(FileRebuildTest, FlushReachesTheDiskOrSaysItDidNot) {
  WriteBytes("SCRAP", "");
  RecordFile f;
  ASSERT_EQ(OpenRecordFile(f, "SCRAP.", 6), 0);
  ASSERT_EQ(WriteRecordBytes(f, "ABCDEF"), 0);
  EXPECT_EQ(SyncRecordFileToDisk(f), 0);
  CloseRecordFile(f);

  const int code = RunWithFailingCalls({SYS_fsync, SYS_fdatasync}, EIO, [] {
    RecordFile g;
    if (OpenRecordFile(g, "SCRAP.", 6) != 0) return 1;
    return int{SyncRecordFileToDisk(g).value()};
  });
  EXPECT_EQ(code, kDeviceWriteFault) << "an I/O error of the flush is a write fault";
}

TEST_F(FileRebuildTest, TheCopyTakesTheOriginalsOwnerGroupAndPermissions) {
  WriteBytes("KVNSPY.DAT", PatternBytes(12));
  ASSERT_EQ(chown("KVNSPY.DAT", 4321, 8765), 0) << "the tests run as root";
  ASSERT_EQ(chmod("KVNSPY.DAT", 02640), 0);
  RecordFile original;
  RecordFile copy;
  ASSERT_EQ(OpenRecordFile(original, "KVNSPY.DAT", 6), 0);
  ASSERT_EQ(CreateScratchRecordFile(copy, "SCRAP.", 6), 0);
  EXPECT_EQ(CopyFileAttributes(copy, original), 0);
  CloseRecordFile(copy);
  CloseRecordFile(original);
  EXPECT_EQ(AttributesOf("SCRAP"), (Attributes{02640, 4321, 8765}))
      << "the set-group-id bit survives the change of owner";
}

// A user who runs the rebuild on files of another owner cannot give the copy
// to that owner: the copy is refused, never handed over as the user's own.
// An owner who is in the files' group keeps their group.
TEST_F(FileRebuildTest, ACopyThatCannotTakeTheOwnerIsRefusedWith5) {
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0) << "the folder must let the user in";
  constexpr uid_t kGame = 4001;
  constexpr uid_t kOperator = 4002;
  constexpr gid_t kGameGroup = 4000;
  struct Case {
    const char* name;
    uid_t owner;
    ResultCode expected;
  } cases[] = {
      {"files of another owner", kGame, kAccessDenied},
      {"the operator's own files in the game's group", kOperator, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("SCRAP");
    WriteBytes("KVNMAIL.DAT", PatternBytes(79));
    ASSERT_EQ(chown("KVNMAIL.DAT", c.owner, kGameGroup), 0);
    ASSERT_EQ(chmod("KVNMAIL.DAT", 0660), 0);
    const int code = RunAsUser(kOperator, {kOperator, kGameGroup}, [] {
      RecordFile original;
      RecordFile copy;
      if (OpenRecordFile(original, "KVNMAIL.DAT", 79) != 0) return 201;
      if (CreateScratchRecordFile(copy, "SCRAP.", 79) != 0) return 202;
      return int{CopyFileAttributes(copy, original).value()};
    });
    EXPECT_EQ(code, c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(AttributesOf("SCRAP"), (Attributes{0660, kOperator, kGameGroup}));
    } else {
      EXPECT_EQ(AttributesOf("SCRAP"), (Attributes{0600, kOperator, kOperator}))
          << "the copy keeps what it had";
    }
  }
}

// The scratch copy is always a new plain file that the program made: what
// lay under its name is removed (a link itself, never its target), except
// a folder, which refuses it. The umask takes none of the owner's bits.
TEST_F(FileRebuildTest, TheScratchFileIsAlwaysANewFileOfTheProgramsOwn) {
  const std::string held = PatternBytes(40, 3);
  struct Case {
    const char* name;
    std::function<void(const std::string& target)> plant;
    ResultCode expected;
    const char* made;  // the name the new file has
  } cases[] = {
      {"nothing there", [](const std::string&) {}, 0, "SCRAP"},
      {"a read-only copy of an earlier run",
       [&](const std::string&) {
         WriteBytes("SCRAP", held);
         MakeReadOnly("SCRAP");
       },
       0, "SCRAP"},
      {"the same in another letter case", [&](const std::string&) { WriteBytes("scrap", held); }, 0,
       "scrap"},
      {"a link to a file elsewhere",
       [](const std::string& target) { ASSERT_EQ(symlink(target.c_str(), "SCRAP"), 0); }, 0,
       "SCRAP"},
      {"a link to nothing",
       [](const std::string& target) {
         ASSERT_EQ(symlink((target + "-none").c_str(), "SCRAP"), 0);
       },
       0, "SCRAP"},
      {"a folder",
       [&](const std::string&) {
         ASSERT_EQ(mkdir("SCRAP", 0755), 0);
         WriteBytes("SCRAP/inside", held);
       },
       kAccessDenied, nullptr},
  };
  struct UmaskFor {  // the test's umask, put back however the test ends
    mode_t saved = umask(0277);
    ~UmaskFor() { umask(saved); }
  } taking_the_owners_bits;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir elsewhere;
    const std::string target = elsewhere.path() + "/TARGET";
    WriteBytes(target, held);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    TempDir fresh;
    PendingIoResult = 0;
    c.plant(target);
    RecordFile scrap;
    EXPECT_EQ(CreateScratchRecordFile(scrap, "SCRAP.", 6), c.expected);
    if (c.made != nullptr) {
      ASSERT_TRUE(scrap.open_);
      EXPECT_EQ(WriteRecordBytes(scrap, "ABCDEF"), 0);
      CloseRecordFile(scrap);
      struct stat st;
      ASSERT_EQ(lstat(c.made, &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_EQ(ReadBytes(c.made), "ABCDEF");
    } else {
      EXPECT_FALSE(scrap.open_);
      EXPECT_EQ(ReadBytes("SCRAP/inside"), held) << "the folder stays as it was";
    }
    EXPECT_EQ(ReadBytes(target), held) << "the target is never written";
    EXPECT_EQ(AttributesOf(target.c_str()), (Attributes{0640, 0, 0}));
    EXPECT_FALSE(Exists(elsewhere.path() + "/TARGET-none"));
  }
}

TEST_F(FileRebuildTest, AScratchFileThatFailsAfterItAppearedIsRemoved) {
  WriteBytes("SCRAP", "stale");
  const int code = RunWithFailingCalls({SYS_fchmod}, EIO, [] {
    RecordFile scrap;
    return int{CreateScratchRecordFile(scrap, "SCRAP.", 6).value()};
  });
  EXPECT_EQ(code, kDeviceGeneralFailure);
  EXPECT_FALSE(Exists("SCRAP")) << "neither the stale copy nor the new one is left";
}

class ReplaceFileTest : public FileRebuildTest {};

TEST_F(ReplaceFileTest, TheReplacementTakesTheTargetsPlaceWhole) {
  WriteBytes("SCRAP", "new content");
  WriteBytes("KVNMAIL.DAT", "old content");
  EXPECT_EQ(ReplaceFile("SCRAP.", "KVNMAIL.DAT"), 0);
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), "new content");
  EXPECT_FALSE(Exists("SCRAP"));
  EXPECT_EQ(PendingIoResult, 0);

  // Another letter case is the same name to the game: that file is replaced.
  WriteBytes("SCRAP", "newer");
  WriteBytes("kvnspy.dat", "old spies");
  EXPECT_EQ(ReplaceFile("SCRAP.", "KVNSPY.DAT"), 0);
  EXPECT_EQ(ReadBytes("kvnspy.dat"), "newer");
  EXPECT_FALSE(Exists("KVNSPY.DAT"));
}

TEST_F(ReplaceFileTest, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    const char* replacement_state;  // "file", "missing", "link"
    const char* target_state;       // "file", "missing", "read-only", "folder", "link"
    ResultCode expected;
  } cases[] = {
      {"missing target", "file", "missing", kFileNotFound},
      {"missing replacement", "missing", "file", kFileNotFound},
      {"read-only target", "file", "read-only", kAccessDenied},
      {"folder as target", "file", "folder", kAccessDenied},
      {"link as target", "file", "link", kAccessDenied},
      {"link as replacement", "link", "file", kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    PendingIoResult = 0;
    const std::string replacement = c.replacement_state;
    const std::string state = c.target_state;
    WriteBytes("ELSEWHERE", "elsewhere");
    if (replacement == "file") WriteBytes("SCRAP", "new");
    if (replacement == "link") {
      ASSERT_EQ(symlink("ELSEWHERE", "SCRAP"), 0);
    }
    if (state == "folder") {
      ASSERT_EQ(mkdir("KVNMAIL.DAT", 0755), 0);
    } else if (state == "link") {
      ASSERT_EQ(symlink("ELSEWHERE", "KVNMAIL.DAT"), 0);
    } else if (state != "missing") {
      WriteBytes("KVNMAIL.DAT", "old");
      if (state == "read-only") MakeReadOnly("KVNMAIL.DAT");
    }
    EXPECT_EQ(ReplaceFile("SCRAP.", "KVNMAIL.DAT"), c.expected);
    EXPECT_EQ(PendingIoResult, c.expected);
    if (replacement != "missing") {
      EXPECT_EQ(ReadBytes("SCRAP"), replacement == "file" ? "new" : "elsewhere");
    }
    if (state == "missing") {
      EXPECT_FALSE(Exists("KVNMAIL.DAT")) << "never created";
    }
    if (state == "file" || state == "read-only") {
      EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), "old");
    }
    if (state == "link") {
      struct stat st;
      ASSERT_EQ(lstat("KVNMAIL.DAT", &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    }
    EXPECT_EQ(ReadBytes("ELSEWHERE"), "elsewhere");
  }
}

TEST_F(ReplaceFileTest, AFailedRenameKeepsBothAndAFailedFolderFlushIsReported) {
  WriteBytes("SCRAP", "new");
  WriteBytes("KVNMAIL.DAT", "old");
  const int refused = RunWithFailingCalls({SYS_rename, SYS_renameat, SYS_renameat2}, EROFS, [] {
    return int{ReplaceFile("SCRAP.", "KVNMAIL.DAT").value()};
  });
  EXPECT_EQ(refused, kDeviceWriteProtected);
  EXPECT_EQ(ReadBytes("SCRAP"), "new");
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), "old");

  // The folder is flushed after the rename: when that fails the exchange is
  // done, but the caller learns that it may not survive a power cut.
  const int unflushed = RunWithFailingCalls({SYS_fsync, SYS_fdatasync}, EIO, [] {
    return int{ReplaceFile("SCRAP.", "KVNMAIL.DAT").value()};
  });
  EXPECT_EQ(unflushed, kDeviceWriteFault);
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), "new");
  EXPECT_FALSE(Exists("SCRAP"));
}

}  // namespace
}  // namespace kvn
