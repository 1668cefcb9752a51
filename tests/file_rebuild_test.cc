// The file layer's operations for rebuilding a file through a copy: the
// code-returning count and end test, cutting a file, flushing it, giving the
// copy the original's attributes, and the replacement of the original.
#include <fcntl.h>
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

#include "common/record_file.h"
#include "common/whole_file.h"
#include "tests/test_support.h"

namespace kvn {
namespace {

using testing::Exists;
using testing::FileSize;
using testing::MakeReadOnly;
using testing::PatternBytes;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Fixture for the record file tests. The tests use relative file names, and dir_ lives as long as
// one test, so files written by one test are not met by the next.
class FileRebuildTest : public ::testing::Test {
 protected:
  // PendingIoResult is a global that keeps the code of an earlier failure, so it is cleared here;
  // otherwise a test expecting 0 could fail on what a previous test left behind.
  void SetUp() override { PendingIoResult = 0; }
  TempDir dir_;
};

// Runs `body` in a forked child in which the kernel answers the listed
// system calls with `err`; the child's exit status is what `body` returns.
int RunWithFailingCalls(std::initializer_list<int> calls, int err,
                        const std::function<int()>& body) {
  // A seccomp filter cannot be taken off again, so it is installed in a child and the test process
  // keeps its working system calls. The child inherits the current directory, so its file changes
  // are visible to the parent afterwards, but its PendingIoResult is not.
  const pid_t child = fork();
  if (child == 0) {
    // One load, two instructions per call and the final allow must fit in 16 slots, so `calls` may
    // hold at most 7 entries; three calls take 1 + 6 + 1 = 8.
    sock_filter filter[16];
    size_t n = 0;
    filter[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    for (const int call : calls) {
      // On a match the jump offset is 0 and the next instruction returns the error; on a mismatch
      // it is 1, which skips that return and goes on to the next comparison.
      filter[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1);
      filter[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(err));
    }
    filter[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    sock_fprog program{static_cast<unsigned short>(n), filter};
    // Without this flag the kernel refuses a filter from a process lacking CAP_SYS_ADMIN. Statuses
    // 200 and 201 mark a failed set-up, so `body` should not use them as results.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(200);
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) _exit(201);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be printed twice. An exit status keeps 8 bits, so results must lie in 0 to
    // 255.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal gives -1, which no exit status can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FileRebuildTest, CodeReturningCountAndEndTellAFailureFromAnEmptyFile) {
  RecordFile closed;
  // Starting at 99, and at_end at false, shows that the failing calls set their results
  // themselves.
  int32_t count = 99;
  EXPECT_EQ(RecordCount(closed, count), kFileNotOpen);
  EXPECT_EQ(count, 0);
  bool at_end = false;
  EXPECT_EQ(AtEndOfFile(closed, at_end), kFileNotOpen);
  EXPECT_TRUE(at_end) << "a loop that ignored the code would still stop";
  EXPECT_EQ(PendingIoResult, kFileNotOpen);

  PendingIoResult = 0;
  // 163 bytes hold two whole records of 79 and 5 bytes more: the count rounds down to 2, while
  // position 2 is byte 158, still short of the end.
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

TEST_F(FileRebuildTest, TruncateCutsAtThePosition) {
  // The file has 188 bytes; with the position at record 2 the cut falls at byte 158 and the last
  // 30 bytes go.
  const std::string old = PatternBytes(2 * 79 + 30, 4);
  WriteBytes("KVNMAIL.DAT", old);
  RecordFile f;
  ASSERT_EQ(OpenRecordFile(f, "KVNMAIL.DAT", 79), 0);
  ASSERT_EQ(SeekRecord(f, 2), 0);
  EXPECT_EQ(TruncateRecordFile(f), 0);
  EXPECT_TRUE(AtEndOfFile(f));
  CloseRecordFile(f);
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), old.substr(0, 2 * 79));
}

TEST_F(FileRebuildTest, OperationsOnAClosedHandleFailWith103) {
  RecordFile closed;
  RecordFile other;
  EXPECT_EQ(TruncateRecordFile(closed), kFileNotOpen);
  EXPECT_EQ(FlushRecordFile(closed), kFileNotOpen);
  EXPECT_EQ(CopyFileAttributes(closed, other), kFileNotOpen);
}

TEST_F(FileRebuildTest, FlushReachesTheDiskOrSaysItDidNot) {
  WriteBytes("SCRAP", "");
  RecordFile f;
  // The name with a trailing dot opens the file that was written as "SCRAP".
  ASSERT_EQ(OpenRecordFile(f, "SCRAP.", 6), 0);
  ASSERT_EQ(WriteRecordBytes(f, "ABCDEF"), 0);
  EXPECT_EQ(FlushRecordFile(f), 0);
  CloseRecordFile(f);

  // Both flush calls are refused, so the test does not depend on which one the file layer uses.
  // Opening still works under the filter; a failure there returns 1 instead of the flush's code.
  const int code = RunWithFailingCalls({SYS_fsync, SYS_fdatasync}, EIO, [] {
    RecordFile g;
    if (OpenRecordFile(g, "SCRAP.", 6) != 0) return 1;
    return static_cast<int>(FlushRecordFile(g));
  });
  EXPECT_EQ(code, kDeviceWriteFault) << "an I/O error of the flush is a write fault";
}

TEST_F(FileRebuildTest, TheCopyTakesTheOriginalsPermissionsAndOwner) {
  WriteBytes("KVNSPY.DAT", PatternBytes(12));
  ASSERT_EQ(chmod("KVNSPY.DAT", 0640), 0);
  // Giving a file to another owner needs root. The unusual ids make it unlikely that the copy has
  // them merely from being created by this process.
  ASSERT_EQ(chown("KVNSPY.DAT", 4321, 8765), 0) << "the tests run as root";
  RecordFile original;
  RecordFile copy;
  ASSERT_EQ(OpenRecordFile(original, "KVNSPY.DAT", 6), 0);
  ASSERT_EQ(CreateRecordFile(copy, "SCRAP.", 6), 0);
  // The receiving file comes first and the source second; both must be open.
  EXPECT_EQ(CopyFileAttributes(copy, original), 0);
  CloseRecordFile(copy);
  CloseRecordFile(original);
  struct stat st;
  ASSERT_EQ(stat("SCRAP", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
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
  // The target exists in lower case and is asked for in upper case. The existing spelling must
  // survive, with no second file beside it.
  WriteBytes("kvnspy.dat", "old spies");
  EXPECT_EQ(ReplaceFile("SCRAP.", "KVNSPY.DAT"), 0);
  EXPECT_EQ(ReadBytes("kvnspy.dat"), "newer");
  EXPECT_FALSE(Exists("KVNSPY.DAT"));
}

TEST_F(ReplaceFileTest, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    bool replacement;          // "SCRAP" exists
    const char* target_state;  // "file", "missing", "read-only", "folder"
    ResultCode expected;
  } cases[] = {
      {"missing target", true, "missing", kFileNotFound},
      {"missing replacement", false, "file", kFileNotFound},
      {"read-only target", true, "read-only", kAccessDenied},
      {"folder as target", true, "folder", kAccessDenied},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps one case's files from deciding the next; the pending code
    // is cleared because every case here ends in a failure.
    TempDir fresh;
    PendingIoResult = 0;
    if (c.replacement) WriteBytes("SCRAP", "new");
    // As a std::string the state is compared by its text; comparing the char pointers would
    // compare addresses.
    const std::string state = c.target_state;
    if (state == "folder") {
      ASSERT_EQ(mkdir("KVNMAIL.DAT", 0755), 0);
    } else if (state != "missing") {
      WriteBytes("KVNMAIL.DAT", "old");
      if (state == "read-only") MakeReadOnly("KVNMAIL.DAT");
    }
    EXPECT_EQ(ReplaceFile("SCRAP.", "KVNMAIL.DAT"), c.expected) << c.name;
    EXPECT_EQ(PendingIoResult, c.expected) << c.name;
    if (c.replacement) {
      EXPECT_EQ(ReadBytes("SCRAP"), "new") << c.name;
    }
    if (state == "missing") {
      EXPECT_FALSE(Exists("KVNMAIL.DAT")) << c.name << ": never created";
    }
    if (state == "file" || state == "read-only") {
      EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), "old") << c.name;
    }
  }
}

TEST_F(ReplaceFileTest, AFailedRenameKeepsBothAndAFailedFolderFlushIsReported) {
  WriteBytes("SCRAP", "new");
  WriteBytes("KVNMAIL.DAT", "old");
  // All three rename system calls are refused, since the C library may use any of them. The
  // refusal leaves both files in place, so the second half can start from them.
  const int refused = RunWithFailingCalls({SYS_rename, SYS_renameat, SYS_renameat2}, EROFS, [] {
    return static_cast<int>(ReplaceFile("SCRAP.", "KVNMAIL.DAT"));
  });
  EXPECT_EQ(refused, kDeviceWriteProtected);
  EXPECT_EQ(ReadBytes("SCRAP"), "new");
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), "old");

  // The folder is flushed after the rename: when that fails the exchange is
  // done, but the caller learns that it may not survive a power cut.
  const int unflushed = RunWithFailingCalls({SYS_fsync, SYS_fdatasync}, EIO, [] {
    return static_cast<int>(ReplaceFile("SCRAP.", "KVNMAIL.DAT"));
  });
  EXPECT_EQ(unflushed, kDeviceWriteFault);
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), "new");
  EXPECT_FALSE(Exists("SCRAP"));
}

TEST_F(ReplaceFileTest, RenameStillNeverReplaces) {
  WriteBytes("SCRAP", "new");
  WriteBytes("KVNMAIL.DAT", "old");
  // The system's plain rename would silently overwrite the target, so the refusal has to come from
  // RenameFile; ReplaceFile is the operation that may replace.
  EXPECT_EQ(RenameFile("SCRAP.", "KVNMAIL.DAT"), kAccessDenied);
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), "old");
  EXPECT_EQ(FileSize("SCRAP"), 3);
}

}  // namespace
}  // namespace kvn
