// Folder-relative work on names (common/files/folder_file.h): a name looked
// at once for what it is, without following a link and without blocking;
// new files and folders made only where no name was; a planted name
// removed and never written through; a folder of files removed name by
// name without following anything.
#include "common/files/folder_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/host/host_file.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::Exists;
using test::FaultyFileSystem;
using test::FileCall;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

namespace fs = std::filesystem;

// Each test builds a small tree of files, folders and links in its own TempDir, calls the code
// under test with kHostCurrentFolder and a bare name, and checks both the result and what is left
// on disk. The target of a link is looked at again afterwards, because a correct result alone
// would not show that nothing was reached through the link. Calls that make a name hand back an
// open descriptor through their last argument, which the test closes. One test records the file
// calls to see the order of removal, and the last one locks a folder through two descriptors.
TEST(FolderFileTest, ANameIsLookedAtOnceForWhatItIs) {
  TempDir dir;
  WriteBytes("file", "bytes");
  fs::create_directory("folder");
  fs::create_symlink("file", "link");
  fs::create_symlink("nowhere", "dangling");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  // A FIFO held open for writing by nobody: an open that waited would hang.
  const int socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "socket");
  // Binding a local socket to a path leaves a name of type socket in the folder.
  ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const struct {
    const char* name;
    NameKind kind;
    bool open;
  } cases[] = {
      {"file", NameKind::kRegular, true},     {"folder", NameKind::kFolder, true},
      {"link", NameKind::kLink, false},       {"dangling", NameKind::kLink, false},
      {"fifo", NameKind::kOther, false},      {"socket", NameKind::kOther, false},
      {"missing", NameKind::kMissing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LookedAtName looked = LookAtName(kHostCurrentFolder, c.name);
    EXPECT_EQ(looked.kind, c.kind);
    // Leaving a link, FIFO or socket unopened is no failure: the code stays 0 and the kind tells
    // the caller why there is no descriptor.
    EXPECT_EQ(looked.code, c.kind == NameKind::kMissing ? kFileNotFound : ResultCode(0));
    // Descriptors 0 to 2 are the standard streams, so a field left at 0 does not pass for an open
    // file.
    EXPECT_EQ(looked.fd >= 3, c.open);
    if (c.kind == NameKind::kRegular) {
      EXPECT_EQ(looked.info.size, 5);
    }
    // This is called for the unopened kinds too, and fd must be -1 afterwards either way.
    CloseLookedAt(looked);
    EXPECT_EQ(looked.fd, -1);
  }
  close(socket_fd);
}

TEST(FolderFileTest, ANewFileIsMadeOnlyWhereNoNameWasAndWithExactlyItsMode) {
  TempDir dir;
  // This mask would cut 0640 down to 0400 in a plain open, so the mode checked below shows that
  // the mask has no say.
  const mode_t old_mask = umask(0277);
  int fd = -1;
  ASSERT_EQ(CreateNewFile(kHostCurrentFolder, "new", 0640, fd), 0);
  umask(old_mask);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "whatever the umask";
  close(fd);

  WriteBytes("taken", "old");
  fs::create_symlink("target", "link");
  // The link dangles, so an open that creates without insisting on a new name would make its
  // target. The name "new" was made by the same call above, so a second call on it must fail.
  for (const char* name : {"taken", "link", "new"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CreateNewFile(kHostCurrentFolder, name, 0600, fd), kAccessDenied);
  }
  EXPECT_EQ(ReadBytes("taken"), "old");
  EXPECT_FALSE(Exists("target")) << "nothing made through the link";

  int folder = -1;
  ASSERT_EQ(CreateNewFolder(kHostCurrentFolder, "made", 0700, folder), 0);
  EXPECT_TRUE(fs::is_directory("made"));
  close(folder);
  EXPECT_EQ(CreateNewFolder(kHostCurrentFolder, "link", 0700, folder), kAccessDenied);
  EXPECT_FALSE(Exists("target"));
}

TEST(FolderFileTest, APlantedNameIsRemovedAndNeverWrittenThrough) {
  TempDir dir;
  WriteBytes("target", "kept");
  WriteBytes("plain", "x");
  fs::create_symlink("target", "link");
  fs::create_directory("folder");
  EXPECT_EQ(RemovePlantedName(kHostCurrentFolder, "plain"), 0);
  EXPECT_EQ(RemovePlantedName(kHostCurrentFolder, "link"), 0);
  // A missing name counts as success, since the caller only needs the name to be free; a folder is
  // refused and stays.
  EXPECT_EQ(RemovePlantedName(kHostCurrentFolder, "missing"), 0);
  EXPECT_EQ(RemovePlantedName(kHostCurrentFolder, "folder"), kAccessDenied);
  EXPECT_FALSE(Exists("plain"));
  EXPECT_FALSE(Exists("link"));
  EXPECT_EQ(ReadBytes("target"), "kept");
  EXPECT_TRUE(fs::is_directory("folder"));
}

TEST(FolderFileTest, AFolderOfFilesIsRemovedNameByNameWithoutFollowingAnything) {
  TempDir dir;
  fs::create_directory("outside");
  WriteBytes("outside/kept", "kept");
  fs::create_directory("snap");
  WriteBytes("snap/a", "1");
  WriteBytes("snap/MANIFEST", "2");
  WriteBytes("snap/z", "3");
  fs::create_symlink("../outside", "snap/to-outside");
  {
    // No fault is set here: the object only records the calls made during its lifetime.
    FaultyFileSystem watched;
    ASSERT_EQ(RemoveFolderOfFiles(kHostCurrentFolder, "snap", "MANIFEST"), 0);
    // The MANIFEST goes last, behind every other name, then the folder.
    std::vector<std::string> removed;
    for (const auto& call : watched.calls()) {
      if (call.kind == FileCall::kUnlink) removed.push_back(call.path);
    }
    // Four names inside the folder and the folder itself make five. The order of the first three
    // is not checked, as a folder may list its names in any order.
    ASSERT_EQ(removed.size(), 5u);
    EXPECT_EQ(removed[3], "MANIFEST");
    EXPECT_EQ(removed[4], "snap");
  }
  EXPECT_FALSE(Exists("snap"));
  EXPECT_EQ(ReadBytes("outside/kept"), "kept") << "the link inside was removed, not followed";

  fs::create_symlink("outside", "linked");
  // Here the name given is itself a link, which is refused outright, unlike a link found inside
  // the folder.
  EXPECT_EQ(RemoveFolderOfFiles(kHostCurrentFolder, "linked"), kAccessDenied);
  EXPECT_EQ(ReadBytes("outside/kept"), "kept");
  fs::create_directory("nested");
  fs::create_directory("nested/inner");
  EXPECT_EQ(RemoveFolderOfFiles(kHostCurrentFolder, "nested"), kAccessDenied);
  EXPECT_TRUE(fs::is_directory("nested/inner"));
}

TEST(FolderFileTest, ARenameWithoutReplacingNeverTakesAnExistingName) {
  TempDir dir;
  fs::create_directory("from");
  fs::create_directory("to");
  WriteBytes("to/x", "1");
  // The host call answers with a negated errno, not with a code such as kAccessDenied. The last
  // argument, false, forbids replacing.
  EXPECT_EQ(HostRenameAt(kHostCurrentFolder, "from", kHostCurrentFolder, "to", false), -EEXIST);
  EXPECT_TRUE(fs::is_directory("from"));
  EXPECT_EQ(HostRenameAt(kHostCurrentFolder, "from", kHostCurrentFolder, "free", false), 0);
  EXPECT_TRUE(fs::is_directory("free"));
}

TEST(FolderFileTest, AFolderLockIsHeldByOneOpenAtATime) {
  TempDir dir;
  // Two separate opens are needed: the lock must keep them apart even within one process.
  const int first = open(".", O_RDONLY | O_DIRECTORY);
  const int second = open(".", O_RDONLY | O_DIRECTORY);
  EXPECT_TRUE(TryLockFolder(first));
  EXPECT_FALSE(TryLockFolder(second));
  close(first);
  EXPECT_TRUE(TryLockFolder(second)) << "the lock ends with its descriptor";
  close(second);
}

}  // namespace
}  // namespace kvn
