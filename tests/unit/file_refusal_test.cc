// What the file layer refuses, and why: anything but a regular file is no
// file, a file with a second name is read but never changed, a file that is
// only looked at or read is never opened for writing and is judged on the
// descriptor it is read through, and a record file of more records than a
// record number reaches is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "common/files/failure_report.h"
#include "common/files/record_file.h"
#include "common/files/text_file.h"
#include "common/files/whole_file.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::FaultyFileSystem;
using test::FileCall;
using test::FileSize;
using test::PatternBytes;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

class FileRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IoCheckMode = IoCheck::kUnchecked;
    PendingIoResult = 0;
  }
  TempDir dir_;
};

int CallsOf(const FaultyFileSystem& files, FileCall kind) {
  int count = 0;
  for (const test::SeenCall& call : files.calls()) count += call.kind == kind;
  return count;
}

// A socket bound to `name`; its descriptor, which keeps it.
int BindSocket(const char* name) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name, sizeof address.sun_path - 1);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot bind a socket to " << name;
  }
  return fd;
}

TEST_F(FileRefusalTest, AFifoASocketOrADeviceIsNoFile) {
  struct Case {
    const char* name;
    // Makes KVNSPY.DAT; returns a descriptor to close afterwards, -1 for
    // none, or -2 where this machine cannot make it.
    std::function<int()> make;
  } cases[] = {
      {"a FIFO that another program holds open",
       [] {
         EXPECT_EQ(mkfifo("KVNSPY.DAT", 0666), 0);
         return open("KVNSPY.DAT", O_RDWR | O_NONBLOCK | O_CLOEXEC);
       }},
      {"a FIFO that nobody holds",
       [] {
         EXPECT_EQ(mkfifo("KVNSPY.DAT", 0666), 0);
         return -1;
       }},
      {"a socket", [] { return BindSocket("KVNSPY.DAT"); }},
      {"a device",
       [] {
         // /dev/null's numbers; a container may keep even root from
         // making a device.
         return mknod("KVNSPY.DAT", S_IFCHR | 0666, makedev(1, 3)) == 0 ? -1 : -2;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    const int held = c.make();
    if (held == -2) {
      std::printf("(%s cannot be made here)\n", c.name);
      continue;
    }
    RecordFile f;
    EXPECT_EQ(OpenRecordFile(f, "KVNSPY.DAT", 6), kAccessDenied);
    EXPECT_EQ(f.refusal_, RefusalReason::kNotRegular);
    EXPECT_STREQ(OpenFailure(kAccessDenied, f, "open", "KVNSPY.DAT").reason,
                 "it is not a regular file");
    EXPECT_EQ(CreateRecordFile(f, "KVNSPY.DAT", 6), kAccessDenied);
    EXPECT_EQ(f.refusal_, RefusalReason::kNotRegular);
    EXPECT_EQ(OpenRecordFileReadOnly(f, "KVNSPY.DAT", 6), kAccessDenied);
    EXPECT_FALSE(f.open_);
    TextFile t;
    EXPECT_EQ(OpenTextFile(t, "KVNSPY.DAT"), kAccessDenied) << "no read is ever waited for";
    EXPECT_EQ(OpenTextFileIfExists(t, "KVNSPY.DAT"), kAccessDenied);
    EXPECT_EQ(CreateTextFile(t, "KVNSPY.DAT"), kAccessDenied);
    EXPECT_EQ(FileOpenRefusal("KVNSPY.DAT"), kAccessDenied);
    EXPECT_EQ(t.mode_, TextMode::kClosed);
    struct stat st;
    EXPECT_EQ(lstat("KVNSPY.DAT", &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode)) << "nothing was made in its place";
    if (held >= 0) close(held);
  }
}

// A second name (a hard link: a backup made with cp -al, a root file linked
// into the game's folder) would see every change made in place.
TEST_F(FileRefusalTest, AFileWithASecondNameIsReadButNeverChanged) {
  const std::string bytes = PatternBytes(3 * 6, 2);
  WriteBytes("KVNSPY.DAT", bytes);
  ASSERT_EQ(link("KVNSPY.DAT", "BACKUP.DAT"), 0);

  RecordFile f;
  EXPECT_EQ(OpenRecordFile(f, "KVNSPY.DAT", 6), kAccessDenied);
  EXPECT_EQ(f.refusal_, RefusalReason::kSecondNames);
  EXPECT_STREQ(OpenFailure(kAccessDenied, f, "open", "KVNSPY.DAT").reason,
               "it has 2 names; a change would reach them all");
  EXPECT_EQ(CreateRecordFile(f, "KVNSPY.DAT", 6), kAccessDenied);
  TextFile t;
  EXPECT_EQ(CreateTextFile(t, "KVNSPY.DAT"), kAccessDenied);
  EXPECT_EQ(CreateTextFileForOwner(t, "BACKUP.DAT", FileOwner{0, 0}), kAccessDenied);

  // Reading needs no single name.
  ASSERT_EQ(OpenRecordFileReadOnly(f, "KVNSPY.DAT", 6), 0);
  uint8_t record[6];
  ASSERT_EQ(ReadRecordBytes(f, record), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 6), bytes.substr(0, 6));
  EXPECT_EQ(WriteRecordBytes(f, "ABCDEF"), kAccessDenied) << "a handle for reading writes nothing";
  EXPECT_EQ(TruncateRecordFile(f, 0), kAccessDenied);
  CloseRecordFile(f);
  EXPECT_TRUE(FileExists("KVNSPY.DAT"));
  ASSERT_EQ(OpenTextFileIfExists(t, "BACKUP.DAT"), 0);
  CloseTextFile(t);

  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), bytes);
  EXPECT_EQ(ReadBytes("BACKUP.DAT"), bytes);
}

// A device or a FIFO named there must not even be opened for writing, and
// a file only looked at is never left "written" for whoever watches it.
TEST_F(FileRefusalTest, AFileOnlyLookedAtOrReadIsNeverOpenedForWriting) {
  WriteBytes("KVNDAT.DAT", "Kalvorn\r\n\r\n\r\nGAME.LOG\r\n");
  WriteBytes("KVNPLAY.DAT", PatternBytes(761));
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (const char* name : {"KVNDAT.DAT", "KVNPLAY.DAT"}) {
    ASSERT_GE(inotify_add_watch(watch, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0);
  }
  struct Case {
    const char* name;
    std::function<void()> look;
  } cases[] = {
      {"FileExists", [] { EXPECT_TRUE(FileExists("KVNDAT.DAT")); }},
      {"the configuration read where it exists",
       [] {
         TextFile t;
         ASSERT_EQ(OpenTextFileIfExists(t, "KVNDAT.DAT"), 0);
         LineText line;
         EXPECT_EQ(ReadTextLine(t, 255, line), 0);
         CloseTextFile(t);
       }},
      {"a record file opened to be listed",
       [] {
         RecordFile f;
         ASSERT_EQ(OpenRecordFileReadOnly(f, "KVNPLAY.DAT", 761), 0);
         CloseRecordFile(f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.look();
    alignas(inotify_event) char events[4096];
    const ssize_t n = read(watch, events, sizeof events);
    ASSERT_GT(n, 0) << "the file was opened";
    int written = 0;
    int read_only = 0;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      written += (event->mask & IN_CLOSE_WRITE) != 0;
      read_only += (event->mask & IN_CLOSE_NOWRITE) != 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    EXPECT_EQ(written, 0) << "opened for writing";
    EXPECT_EQ(read_only, 1) << "one open, for reading";
  }
  close(watch);
}

// Whether a file that is only read would open for writing is the host's
// answer on the very descriptor it is read through (a read-only mount, an
// immutable file, an access control list): one open, one question.
TEST_F(FileRefusalTest, TheHostsAnswerOnTheDescriptorDecidesWhatWouldOpenForWriting) {
  WriteBytes("KVNDAT.DAT", "Kalvorn\r\n");
  struct Case {
    const char* name;
    int error;
    ResultCode code;
  } cases[] = {
      {"a user who may not write it", EACCES, kAccessDenied},
      {"an immutable file", EPERM, kAccessDenied},
      {"a read-only mount", EROFS, kDeviceWriteProtected},
      {"a host that cannot answer on a descriptor", EINVAL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      FaultyFileSystem files({.kind = FileCall::kAccess, .nth = 1, .error = c.error});
      EXPECT_EQ(FileOpenRefusal("KVNDAT.DAT"), c.code);
      EXPECT_TRUE(files.fired());
    }
    FaultyFileSystem files({.kind = FileCall::kAccess, .nth = 1, .error = c.error});
    TextFile t;
    EXPECT_EQ(OpenTextFileIfExists(t, "KVNDAT.DAT"), c.code);
    EXPECT_EQ(CallsOf(files, FileCall::kOpen), 1) << "the name is opened once";
    EXPECT_EQ(CallsOf(files, FileCall::kAccess), 1);
    EXPECT_EQ(PendingIoResult, 0) << "the refusal is the caller's to report";
    if (t.mode_ == TextMode::kReading) {
      EXPECT_EQ(ReadTextChar(t), 'K') << "read through the descriptor it was judged on";
      CloseTextFile(t);
    }
  }
}

TEST_F(FileRefusalTest, ARecordFileOfMoreRecordsThanARecordNumberReachesIsRefused) {
  constexpr int64_t kLastWhole = int64_t{kMostRecords} * 79;
  WriteBytes("KVNMAIL.DAT", "");
  ASSERT_EQ(truncate("KVNMAIL.DAT", kLastWhole + 79), 0) << "sparse: no block is written";

  RecordFile f;
  EXPECT_EQ(OpenRecordFile(f, "KVNMAIL.DAT", 79), kDeviceSeekError);
  EXPECT_FALSE(f.open_);
  EXPECT_STREQ(OpenFailure(kDeviceSeekError, f, "open", "KVNMAIL.DAT").reason,
               "it holds more records than a record number can reach");
  EXPECT_EQ(OpenRecordFileReadOnly(f, "KVNMAIL.DAT", 79), kDeviceSeekError);
  EXPECT_EQ(FileSize("KVNMAIL.DAT"), kLastWhole + 79);

  // One record fewer fits, and a partial record behind the last one too.
  ASSERT_EQ(truncate("KVNMAIL.DAT", kLastWhole + 78), 0);
  ASSERT_EQ(OpenRecordFile(f, "KVNMAIL.DAT", 79), 0);
  int32_t count = 0;
  EXPECT_EQ(RecordCount(f, count), 0);
  EXPECT_EQ(count, kMostRecords);
  // Grown past the last number while open: the count fails, never wraps
  // or stops at the last number as if the file ended there.
  ASSERT_EQ(truncate("KVNMAIL.DAT", kLastWhole + 79), 0);
  EXPECT_EQ(RecordCount(f, count), kDeviceSeekError);
  EXPECT_EQ(count, 0);
  CloseRecordFile(f);

  // Emptying it needs no count.
  ASSERT_EQ(CreateRecordFile(f, "KVNMAIL.DAT", 79), 0);
  CloseRecordFile(f);
  EXPECT_EQ(FileSize("KVNMAIL.DAT"), 0);
}

}  // namespace
}  // namespace kvn
