// The file system seam under the host layer: a failure given at the seam
// meets the host layer's own retries, write loop and fallbacks, the
// standard streams never reach a test's file system, and the host's own
// file system hands out every name of a folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "common/host/break_signal.h"
#include "common/host/host_file.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::FaultPlan;
using test::FaultyFileSystem;
using test::FileCall;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

int CallsOf(const FaultyFileSystem& files, FileCall kind) {
  int count = 0;
  for (const test::SeenCall& call : files.calls()) count += call.kind == kind;
  return count;
}

int OpenForWriting(const char* name) { return HostOpen(name, {.access = HostAccess::kReadWrite}); }

TEST(FileSystemSeamTest, AFaultAtTheSeamMeetsTheHostLayersRetriesLoopAndFallbacks) {
  struct Case {
    const char* name;
    FaultPlan plan;
    // Makes the host layer's call with the fault in force, and checks what
    // it returned and left.
    std::function<void(const FaultyFileSystem&)> act;
  } cases[] = {
      {"an interrupted open is made again",
       {.kind = FileCall::kOpen, .nth = 1, .error = EINTR},
       [](const FaultyFileSystem& files) {
         const int fd = OpenForWriting("KVNMAIL.DAT");
         EXPECT_GE(fd, 3);
         EXPECT_EQ(CallsOf(files, FileCall::kOpen), 2);
         HostClose(fd);
       }},
      {"an interrupted look-up is made again",
       {.kind = FileCall::kStat, .nth = 1, .error = EINTR},
       [](const FaultyFileSystem& files) {
         HostFileInfo info;
         EXPECT_EQ(HostStat("KVNMAIL.DAT", info), 0);
         EXPECT_EQ(info.size, 3);
         EXPECT_EQ(CallsOf(files, FileCall::kStat), 2);
       }},
      {"an interrupted read is made again while the break key is not pressed",
       {.kind = FileCall::kRead, .nth = 1, .error = EINTR},
       [](const FaultyFileSystem& files) {
         const int fd = OpenForWriting("KVNMAIL.DAT");
         char bytes[8];
         EXPECT_EQ(HostPread(fd, bytes, sizeof bytes, 0), 3);
         EXPECT_EQ(CallsOf(files, FileCall::kRead), 2);
         HostClose(fd);
       }},
      {"...but left to the caller once it is pressed, so that a slow read ends",
       {.kind = FileCall::kRead, .nth = 1, .error = EINTR},
       [](const FaultyFileSystem& files) {
         const int fd = OpenForWriting("KVNMAIL.DAT");
         char bytes[8];
         RequestBreak();
         EXPECT_EQ(HostPread(fd, bytes, sizeof bytes, 0), -EINTR);
         EXPECT_EQ(HostRead(fd, bytes, sizeof bytes), 3) << "a read that nothing interrupts";
         ClearBreak();
         EXPECT_EQ(CallsOf(files, FileCall::kRead), 2);
         HostClose(fd);
       }},
      {"a write cut short is finished by the loop",
       {.kind = FileCall::kWrite, .nth = 1, .error = EIO, .short_count = 3},
       [](const FaultyFileSystem& files) {
         const int fd = OpenForWriting("KVNMAIL.DAT");
         int err = -1;
         EXPECT_EQ(HostWriteAll(fd, "0123456789", 10, {.offset = 0}, err), 10u);
         EXPECT_EQ(err, 0);
         EXPECT_EQ(CallsOf(files, FileCall::kWrite), 2);
         HostClose(fd);
         EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), "0123456789");
       }},
      {"a write cut short and then refused stops the loop",
       {.kind = FileCall::kWrite, .nth = 1, .error = ENOSPC, .sticky = true, .short_count = 3},
       [](const FaultyFileSystem&) {
         const int fd = OpenForWriting("KVNMAIL.DAT");
         int err = 0;
         EXPECT_EQ(HostWriteAll(fd, "0123456789", 10, {.offset = 0}, err), 3u);
         EXPECT_EQ(err, ENOSPC);
         HostClose(fd);
         EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), "012");
       }},
      {"an interrupted close is not made again, and the descriptor is gone",
       {.kind = FileCall::kClose, .nth = 1, .error = EINTR},
       [](const FaultyFileSystem& files) {
         const int fd = OpenForWriting("KVNMAIL.DAT");
         EXPECT_EQ(HostClose(fd), -EINTR);
         EXPECT_EQ(CallsOf(files, FileCall::kClose), 1);
         EXPECT_EQ(fcntl(fd, F_GETFD), -1);
       }},
      {"a file system that cannot rename without replacing: a free name is renamed to",
       {.kind = FileCall::kRename, .nth = 1, .error = EINVAL},
       [](const FaultyFileSystem& files) {
         WriteBytes("SCRAP", "copy");
         EXPECT_EQ(HostRenameAt(kHostCurrentFolder, "SCRAP", kHostCurrentFolder, "KVNSPY.DAT",
                                /*replace=*/false),
                   0);
         EXPECT_EQ(ReadBytes("KVNSPY.DAT"), "copy");
         EXPECT_FALSE(test::Exists("SCRAP")) << "the old name is gone";
         EXPECT_EQ(CallsOf(files, FileCall::kRename), 2);
       }},
      {"...and a taken name is refused, both files as they were",
       {.kind = FileCall::kRename, .nth = 1, .error = EINVAL},
       [](const FaultyFileSystem& files) {
         WriteBytes("SCRAP", "copy");
         EXPECT_EQ(HostRenameAt(kHostCurrentFolder, "SCRAP", kHostCurrentFolder, "KVNMAIL.DAT",
                                /*replace=*/false),
                   -EEXIST);
         EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), "old");
         EXPECT_EQ(ReadBytes("SCRAP"), "copy");
         EXPECT_EQ(CallsOf(files, FileCall::kRename), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes("KVNMAIL.DAT", "old");
    FaultyFileSystem files(c.plan);
    c.act(files);
    EXPECT_TRUE(files.fired());
  }
}

TEST(FileSystemSeamTest, TheStandardStreamsNeverReachATestsFileSystem) {
  TempDir dir;
  WriteBytes("KVNMAIL.DAT", "old");
  // Every call after the open fails.
  FaultyFileSystem files({.kind = FileCall::kAny, .nth = 2, .error = EIO, .sticky = true});
  const int fd = OpenForWriting("KVNMAIL.DAT");
  ASSERT_GE(fd, 3);
  HostFileInfo info;
  EXPECT_EQ(HostFstat(kStandardInput, info), 0);
  EXPECT_EQ(files.calls().size(), 1u) << "the standard input is the host's";
  EXPECT_EQ(HostFstat(fd, info), -EIO) << "a file is the test's";
  EXPECT_EQ(HostClose(fd), -EIO);
  ASSERT_EQ(files.calls().size(), 3u);
  EXPECT_EQ(files.calls()[1].path, "KVNMAIL.DAT") << "a descriptor is named by its open";
}

TEST(FileSystemSeamTest, TheHostsFileSystemHandsOutEveryNameOfAFolder) {
  TempDir dir;
  // Far more names than one read of a folder can hold.
  std::set<std::string> expected = {".", ".."};
  for (int i = 0; i < 700; ++i) {
    const std::string name = "file-" + std::to_string(i) + "-with-a-long-name.dat";
    WriteBytes(name, "");
    expected.insert(name);
  }
  const int folder = HostOpenDirectory(".");
  ASSERT_GE(folder, 3);
  std::set<std::string> seen;
  int reads = 0;
  char names[4096];
  int64_t stored;
  while ((stored = HostFileSystem().ReadNames(folder, names, sizeof names)) > 0) {
    ++reads;
    for (const char* name = names; name < names + stored; name += std::strlen(name) + 1) {
      EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    }
  }
  EXPECT_EQ(stored, 0);
  HostClose(folder);
  EXPECT_GT(reads, 1);
  EXPECT_EQ(seen, expected);

  // The letter-case look-up reads them all: of the names that differ from
  // the one asked for in case only, the smallest wins.
  for (const char* name : {"zz-target.dat", "Zz-target.dat", "zZ-TARGET.dat"}) WriteBytes(name, "");
  char path[4096];
  ASSERT_TRUE(ResolveHostName("ZZ-TARGET.DAT", path, sizeof path));
  EXPECT_STREQ(path, "Zz-target.dat");
}

// An empty name, as a view that holds no pointer at all (a replay of an
// empty input makes one), resolves to the empty path and copies nothing
// from nowhere (the sanitizers' pass would report the null pointer).
TEST(FileSystemSeamTest, AnEmptyViewResolvesToTheEmptyPath) {
  char path[8];
  std::memset(path, 'x', sizeof path);
  ASSERT_TRUE(ResolveHostName(std::string_view(), path, sizeof path));
  EXPECT_STREQ(path, "");
}

}  // namespace
}  // namespace kvn
