#include "common/host/host_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/host/break_signal.h"

namespace kvn {
namespace {

// Runs `call` (a file system call, which returns -errno on failure) again
// for as long as a signal interrupts it. Not for close().
template <typename Call>
auto Retrying(Call call) {
  decltype(call()) rc;
  do {
    rc = call();
  } while (rc == -EINTR);
  return rc;
}

// As Retrying, for a read: a read that the break key's signal interrupted
// is left to the caller, which ends the program.
template <typename Call>
int64_t RetryingUnlessBreak(Call call) {
  int64_t n;
  do {
    n = call();
  } while (n == -EINTR && !BreakRequested());
  return n;
}

// The file system for calls by name.
FileSystem& Files() { return ActiveFileSystem(); }

// The file system for calls on `fd`: the standard streams are the host's.
FileSystem& FilesOf(int fd) { return fd > 2 ? ActiveFileSystem() : HostFileSystem(); }

bool AsciiEqualIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return *a == *b;
}

// The offset of the last component of `path`, behind its last '/'.
size_t LeafOffset(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

using FolderPath = char[4096];

// The folder part of `path`, the `leaf` bytes in front of its last
// component ("." when there are none), as a path of its own. False when it
// is too long to be held.
bool FolderPartOf(const char* path, size_t leaf, FolderPath& folder) {
  if (leaf == 0) {
    std::strcpy(folder, ".");
    return true;
  }
  if (leaf >= sizeof folder) return false;
  std::memcpy(folder, path, leaf);
  folder[leaf] = '\0';
  return true;
}

}  // namespace

bool ResolveHostName(std::string_view name, char* out, size_t out_size) {
  if (name.size() + 1 > out_size) return false;
  // An empty view may hold no pointer at all.
  if (!name.empty()) std::memcpy(out, name.data(), name.size());
  size_t length = name.size();
  out[length] = '\0';
  if (length == 0) return true;

  const size_t leaf = LeafOffset(out);
  const char* last = out + leaf;
  const bool dot_only = std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0;
  if (!dot_only && length > leaf + 1 && out[length - 1] == '.') out[--length] = '\0';

  HostFileInfo info;
  if (Retrying([&] { return Files().Lstat(out, info); }) != -ENOENT) return true;

  // No file has exactly this name: look for one that differs in case only.
  // Of several such files the smallest name wins, so the choice never
  // depends on the order of directory entries.
  FolderPath directory;
  if (!FolderPartOf(out, leaf, directory)) return true;
  const int dir = HostOpenDirectory(directory);
  if (dir < 0) return true;
  char best[256] = "";
  char names[4096];
  int64_t stored;
  while ((stored = Retrying([&] { return Files().ReadNames(dir, names, sizeof names); })) > 0) {
    for (const char* entry = names; entry < names + stored; entry += std::strlen(entry) + 1) {
      if (!AsciiEqualIgnoringCase(entry, out + leaf)) continue;
      const size_t entry_length = std::strlen(entry);
      if (entry_length < sizeof best && (best[0] == '\0' || std::strcmp(entry, best) < 0)) {
        std::memcpy(best, entry, entry_length + 1);
      }
    }
  }
  HostClose(dir);
  if (best[0] != '\0' && std::strlen(best) == length - leaf)
    std::memcpy(out + leaf, best, length - leaf);
  return true;
}

bool DirectoryPartMissing(const char* path) {
  const size_t leaf = LeafOffset(path);
  if (leaf == 0) return false;
  FolderPath directory;
  if (!FolderPartOf(path, leaf, directory)) return true;
  HostFileInfo info;
  if (Retrying([&] { return Files().Stat(directory, info); }) != 0) return true;
  return !info.directory;
}

int HostOpen(const char* path, const HostOpenHow& how) {
  return HostOpenAt(kHostCurrentFolder, path, how);
}

int HostOpenAt(int folder, const char* leaf, const HostOpenHow& how) {
  const int fd = Retrying([&] { return Files().Open(folder, leaf, how); });
  if (fd < 0) return fd;
  // The open itself was non-blocking; transfers are not.
  const int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  const int moved = HostKeepOffStandardStreams(fd);
  // Nobody else can know the new file: a create that fails leaves none.
  if (moved < 0 && how.create) HostUnlinkAt(folder, leaf);
  return moved;
}

int HostOpenDirectory(const char* path) {
  const int fd = Retrying([&] { return Files().Open(kHostCurrentFolder, path, {.folder = true}); });
  if (fd < 0) return fd;
  return HostKeepOffStandardStreams(fd);
}

int HostOpenFolderOf(const char* path, const char*& leaf) {
  const size_t offset = LeafOffset(path);
  leaf = path + offset;
  FolderPath folder;
  if (!FolderPartOf(path, offset, folder)) return -ENAMETOOLONG;
  return HostOpenDirectory(folder);
}

int HostKeepOffStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int saved = errno;
  close(fd);
  return moved >= 0 ? moved : -saved;
}

int HostStat(const char* path, HostFileInfo& info) {
  return Retrying([&] { return Files().Stat(path, info); });
}

int HostLstat(const char* path, HostFileInfo& info) {
  return Retrying([&] { return Files().Lstat(path, info); });
}

int HostFstat(int fd, HostFileInfo& info) {
  return Retrying([&] { return FilesOf(fd).Fstat(fd, info); });
}

int HostMayWrite(int fd) {
  const int rc = Retrying([&] { return FilesOf(fd).AccessWrite(fd); });
  // No answer on a descriptor from this kernel (or its C library).
  if (rc == -EINVAL || rc == -ENOSYS) return 0;
  return rc;
}

int64_t HostPread(int fd, void* buffer, size_t count, int64_t offset) {
  return RetryingUnlessBreak([&] { return FilesOf(fd).Pread(fd, buffer, count, offset); });
}

int64_t HostRead(int fd, void* buffer, size_t count) {
  return RetryingUnlessBreak([&] { return FilesOf(fd).Read(fd, buffer, count); });
}

size_t HostWriteAll(int fd, const void* bytes, size_t count, const HostWriteHow& how, int& err) {
  const auto* data = static_cast<const char*>(bytes);
  size_t put = 0;
  err = 0;
  while (put < count) {
    if (how.wait_ms >= 0) {
      struct pollfd ready = {fd, POLLOUT, 0};
      if (poll(&ready, 1, how.wait_ms) <= 0) break;
    }
    FileSystem& files = FilesOf(fd);
    const int64_t n = how.offset < 0 ? files.Write(fd, data + put, count - put)
                                     : files.Pwrite(fd, data + put, count - put,
                                                    how.offset + static_cast<int64_t>(put));
    if (n > 0) {
      put += static_cast<size_t>(n);
    } else if (n != -EINTR) {
      err = static_cast<int>(-n);
      break;
    }
    // A signal that interrupted the transfer has it made again, unless the
    // caller gives up.
    if (how.give_up != nullptr && how.give_up()) break;
  }
  return put;
}

int HostTruncate(int fd, int64_t length) {
  return Retrying([&] { return FilesOf(fd).Truncate(fd, length); });
}

int HostFsync(int fd) {
  return Retrying([&] { return FilesOf(fd).Fsync(fd); });
}

int HostClose(int fd) {
  // Never retried: after EINTR the descriptor may already be gone and reused.
  return FilesOf(fd).Close(fd);
}

int HostUnlink(const char* path) { return HostUnlinkAt(kHostCurrentFolder, path); }

int HostUnlinkAt(int folder, const char* leaf) {
  return Retrying([&] { return Files().Unlink(folder, leaf); });
}

int HostRenameReplace(const char* from, const char* to) {
  return Retrying([&] { return Files().Rename(from, to); });
}

int HostFsyncDirectoryOf(const char* path) {
  const char* leaf = nullptr;
  const int fd = HostOpenFolderOf(path, leaf);
  if (fd < 0) return fd;
  int rc = HostFsync(fd);
  if (rc == -EINVAL) rc = 0;  // file systems that cannot sync a directory
  HostClose(fd);
  return rc;
}

int HostFchown(int fd, uint32_t uid, uint32_t gid) {
  return Retrying([&] { return FilesOf(fd).Fchown(fd, uid, gid); });
}

int HostFchmod(int fd, uint32_t mode) {
  return Retrying([&] { return FilesOf(fd).Fchmod(fd, mode); });
}

int64_t HostListAttributes(int fd, char* names, size_t size) {
  return Retrying([&] { return FilesOf(fd).ListAttributes(fd, names, size); });
}

int64_t HostGetAttribute(int fd, const char* name, void* value, size_t size) {
  return Retrying([&] { return FilesOf(fd).GetAttribute(fd, name, value, size); });
}

int HostSetAttribute(int fd, const char* name, const void* value, size_t size) {
  return Retrying([&] { return FilesOf(fd).SetAttribute(fd, name, value, size); });
}

int HostRemoveAttribute(int fd, const char* name) {
  return Retrying([&] { return FilesOf(fd).RemoveAttribute(fd, name); });
}

int HostMakeFolderAt(int folder, const char* leaf, uint32_t mode) {
  return Retrying([&] { return Files().MakeFolder(folder, leaf, mode); });
}

int HostRemoveFolderAt(int folder, const char* leaf) {
  return Retrying([&] { return Files().RemoveFolder(folder, leaf); });
}

int HostRenameAt(int from_folder, const char* from, int to_folder, const char* to, bool replace) {
  const int renamed =
      Retrying([&] { return Files().RenameAt(from_folder, from, to_folder, to, replace); });
  if (replace || (renamed != -EINVAL && renamed != -ENOSYS)) return renamed;
  // No rename without replacing here: any name that opens, or refuses for
  // another reason than its absence, is taken.
  const int looked = Retrying([&] { return Files().Open(to_folder, to, {.follow_link = false}); });
  if (looked >= 0) {
    HostClose(looked);
    return -EEXIST;
  }
  if (looked != -ENOENT) return -EEXIST;
  return Retrying([&] { return Files().RenameAt(from_folder, from, to_folder, to, true); });
}

int64_t HostReadNames(int folder, char* names, size_t size) {
  return Retrying([&] { return Files().ReadNames(folder, names, size); });
}

int HostDropCachedPages(int fd) {
  const int rc = FilesOf(fd).DropCachedPages(fd);
  return rc == -EINVAL || rc == -ENOSYS || rc == -ESPIPE ? 0 : rc;
}

int HostCurrentFolderPath(char* out, size_t size) {
  return Retrying([&] { return Files().CurrentFolderPath(out, size); });
}

}  // namespace kvn
