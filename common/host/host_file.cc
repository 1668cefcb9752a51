#include "common/host/host_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvn {
namespace {

// Runs `call` (a system call that returns -1 and sets errno on failure)
// again for as long as a signal interrupts it. Not for close().
template <typename Call>
int Retrying(Call call) {
  int rc;
  do {
    rc = call();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

void FillInfo(const struct stat& st, HostFileInfo& info) {
  info.regular = S_ISREG(st.st_mode);
  info.directory = S_ISDIR(st.st_mode);
  info.link = S_ISLNK(st.st_mode);
  info.write_bits = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  info.size = static_cast<int64_t>(st.st_size);
  info.mode = static_cast<uint32_t>(st.st_mode & 07777);
  info.uid = st.st_uid;
  info.gid = st.st_gid;
}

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
  std::memcpy(out, name.data(), name.size());
  size_t length = name.size();
  out[length] = '\0';
  if (length == 0) return true;

  const size_t leaf = LeafOffset(out);
  const char* last = out + leaf;
  const bool dot_only = std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0;
  if (!dot_only && length > leaf + 1 && out[length - 1] == '.') out[--length] = '\0';

  struct stat st;
  if (Retrying([&] { return lstat(out, &st); }) == 0 || errno != ENOENT) return true;

  // No file has exactly this name: look for one that differs in case only.
  // Of several such files the smallest name wins, so the choice never
  // depends on the order of directory entries.
  FolderPath directory;
  if (!FolderPartOf(out, leaf, directory)) return true;
  DIR* dir;
  do {
    dir = opendir(directory);
  } while (dir == nullptr && errno == EINTR);
  if (dir == nullptr) return true;
  char best[256] = "";
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr && errno == EINTR) continue;
    if (entry == nullptr) break;
    if (!AsciiEqualIgnoringCase(entry->d_name, out + leaf)) continue;
    const size_t name_length = std::strlen(entry->d_name);
    if (name_length < sizeof best && (best[0] == '\0' || std::strcmp(entry->d_name, best) < 0)) {
      std::memcpy(best, entry->d_name, name_length + 1);
    }
  }
  closedir(dir);
  if (best[0] != '\0' && std::strlen(best) == length - leaf)
    std::memcpy(out + leaf, best, length - leaf);
  return true;
}

bool DirectoryPartMissing(const char* path) {
  const size_t leaf = LeafOffset(path);
  if (leaf == 0) return false;
  FolderPath directory;
  if (!FolderPartOf(path, leaf, directory)) return true;
  struct stat st;
  if (Retrying([&] { return stat(directory, &st); }) != 0) return true;
  return !S_ISDIR(st.st_mode);
}

int HostOpen(const char* path, const HostOpenHow& how) { return HostOpenAt(AT_FDCWD, path, how); }

int HostOpenAt(int folder, const char* leaf, const HostOpenHow& how) {
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (how.access) {
    case HostAccess::kReadOnly:
      flags |= O_RDONLY;
      break;
    case HostAccess::kReadWrite:
      flags |= O_RDWR;
      break;
    case HostAccess::kWriteOnly:
      flags |= O_WRONLY;
      break;
  }
  if (how.create) flags |= O_CREAT | O_EXCL;
  if (!how.follow_link) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = openat(folder, leaf, flags, static_cast<mode_t>(how.create_mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -errno;
  // The open itself was non-blocking; transfers are not.
  const int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  const int moved = HostKeepOffStandardStreams(fd);
  // Nobody else can know the new file: a create that fails leaves none.
  if (moved < 0 && how.create) HostUnlinkAt(folder, leaf);
  return moved;
}

int HostOpenDirectory(const char* path) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -errno;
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
  struct stat st;
  if (Retrying([&] { return stat(path, &st); }) != 0) return -errno;
  FillInfo(st, info);
  return 0;
}

int HostLstat(const char* path, HostFileInfo& info) {
  struct stat st;
  if (Retrying([&] { return lstat(path, &st); }) != 0) return -errno;
  FillInfo(st, info);
  return 0;
}

int HostFstat(int fd, HostFileInfo& info) {
  struct stat st;
  if (Retrying([&] { return fstat(fd, &st); }) != 0) return -errno;
  FillInfo(st, info);
  return 0;
}

int64_t HostPread(int fd, void* buffer, size_t count, int64_t offset) {
  ssize_t n;
  do {
    n = pread(fd, buffer, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -errno : n;
}

int64_t HostRead(int fd, void* buffer, size_t count) {
  ssize_t n;
  do {
    n = read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -errno : n;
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
    const ssize_t n =
        how.offset < 0 ? write(fd, data + put, count - put)
                       : pwrite(fd, data + put, count - put, static_cast<off_t>(how.offset + put));
    if (n > 0) {
      put += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      err = n < 0 ? errno : 0;
      break;
    }
    // A signal that interrupted the transfer has it made again, unless the
    // caller gives up.
    if (how.give_up != nullptr && how.give_up()) break;
  }
  return put;
}

int HostTruncate(int fd, int64_t length) {
  int rc;
  do {
    rc = ftruncate(fd, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : -errno;
}

int HostFsync(int fd) {
  int rc;
  do {
    rc = fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : -errno;
}

int HostClose(int fd) {
  // Never retried: after EINTR the descriptor may already be gone and reused.
  return close(fd) == 0 ? 0 : -errno;
}

int HostUnlink(const char* path) {
  return Retrying([&] { return unlink(path); }) == 0 ? 0 : -errno;
}

int HostUnlinkAt(int folder, const char* leaf) {
  return Retrying([&] { return unlinkat(folder, leaf, 0); }) == 0 ? 0 : -errno;
}

int HostRenameNoReplace(const char* from, const char* to) {
  if (Retrying([&] { return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); }) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return -errno;
  // The file system cannot rename without replacing: a hard link refuses an
  // existing name just as atomically, and the old name is dropped after it.
  if (Retrying([&] { return link(from, to); }) == 0) {
    Retrying([&] { return unlink(from); });
    return 0;
  }
  if (errno == EEXIST) return -EEXIST;
  if (errno != EPERM && errno != EOPNOTSUPP) return -errno;
  // No hard links either (FAT and the like): check, then rename.
  struct stat st;
  if (Retrying([&] { return lstat(to, &st); }) == 0) return -EEXIST;
  return Retrying([&] { return rename(from, to); }) == 0 ? 0 : -errno;
}

int HostRenameReplace(const char* from, const char* to) {
  return Retrying([&] { return rename(from, to); }) == 0 ? 0 : -errno;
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
  const auto user = static_cast<uid_t>(uid);
  const auto group = static_cast<gid_t>(gid);
  return Retrying([&] { return fchown(fd, user, group); }) == 0 ? 0 : -errno;
}

int HostFchmod(int fd, uint32_t mode) {
  return Retrying([&] { return fchmod(fd, static_cast<mode_t>(mode)); }) == 0 ? 0 : -errno;
}

}  // namespace kvn
