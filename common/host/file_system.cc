/*
 * Implements FileSystem over the host's system calls and holds the pointer to the one in force. A
 * typical override makes its call and hands the outcome to Result or Filled, which turn errno into
 * a negative return value before another call can overwrite it. Callers of ActiveFileSystem()
 * follow a ScopedFileSystemForTesting guard's swap, while HostFileSystem() bypasses it. The
 * pointer is shared by the whole process without a lock, so a guard must not begin or end while
 * another thread makes file calls.
 */
#include "common/host/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvn {
namespace {

static_assert(kHostCurrentFolder == AT_FDCWD);
static_assert(kHostSameId == static_cast<uint32_t>(-1), "fchown's 'no change'");

// The result of a call that returns -1 and sets errno on failure.
int Result(int rc) { return rc < 0 ? -errno : rc; }
// Chosen for calls that return ssize_t, so that a large byte count is not cut down to int.
int64_t Result(ssize_t n) { return n < 0 ? -errno : n; }

void FillInfo(const struct stat& st, HostFileInfo& info) {
  info.regular = S_ISREG(st.st_mode);
  info.directory = S_ISDIR(st.st_mode);
  info.link = S_ISLNK(st.st_mode);
  // Any of the three bits counts, whoever it is for: mode 0464 gives true even when this process
  // may not write the file.
  info.write_bits = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  info.links = static_cast<uint64_t>(st.st_nlink);
  info.size = static_cast<int64_t>(st.st_size);
  // Keeps the set-user-ID, set-group-ID and sticky bits too and drops the file type: 0100644
  // becomes 0644.
  info.mode = static_cast<uint32_t>(st.st_mode & 07777);
  info.uid = st.st_uid;
  info.gid = st.st_gid;
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
}

// On failure `st` was never filled, so it is not read, and `info` stays as the caller had it.
int Filled(int rc, const struct stat& st, HostFileInfo& info) {
  if (rc != 0) return -errno;
  FillInfo(st, info);
  return 0;
}

int OpenFlags(const HostOpenHow& how) {
  if (how.folder) return O_RDONLY | O_DIRECTORY | O_CLOEXEC | (how.follow_link ? 0 : O_NOFOLLOW);
  // O_NONBLOCK stays set on the descriptor after the open; HostOpenAt clears it before handing the
  // descriptor on.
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
  // O_EXCL makes the look and the creation one step, and refuses a symbolic link even when
  // `follow_link` is true.
  if (how.create) flags |= O_CREAT | O_EXCL;
  if (!how.follow_link) flags |= O_NOFOLLOW;
  return flags;
}

class PosixFileSystem final : public FileSystem {
 public:
  int Open(int folder, const char* path, const HostOpenHow& how) override {
    return Result(openat(folder, path, OpenFlags(how), static_cast<mode_t>(how.create_mode)));
  }
  int Stat(const char* path, HostFileInfo& info) override {
    struct stat st;
    return Filled(stat(path, &st), st, info);
  }
  int Lstat(const char* path, HostFileInfo& info) override {
    struct stat st;
    return Filled(lstat(path, &st), st, info);
  }
  int Fstat(int fd, HostFileInfo& info) override {
    struct stat st;
    return Filled(fstat(fd, &st), st, info);
  }
  int AccessWrite(int fd) override {
    return Result(faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH));
  }
  int64_t Read(int fd, void* buffer, size_t count) override {
    return Result(read(fd, buffer, count));
  }
  int64_t Pread(int fd, void* buffer, size_t count, int64_t offset) override {
    return Result(pread(fd, buffer, count, static_cast<off_t>(offset)));
  }
  int64_t Write(int fd, const void* bytes, size_t count) override {
    return Result(write(fd, bytes, count));
  }
  int64_t Pwrite(int fd, const void* bytes, size_t count, int64_t offset) override {
    return Result(pwrite(fd, bytes, count, static_cast<off_t>(offset)));
  }
  int Truncate(int fd, int64_t length) override {
    return Result(ftruncate(fd, static_cast<off_t>(length)));
  }
  int Fsync(int fd) override { return Result(fsync(fd)); }
  int Close(int fd) override { return Result(close(fd)); }
  int Unlink(int folder, const char* path) override { return Result(unlinkat(folder, path, 0)); }
  int Rename(const char* from, const char* to) override { return Result(rename(from, to)); }
  int Fchmod(int fd, uint32_t mode) override {
    return Result(fchmod(fd, static_cast<mode_t>(mode)));
  }
  int Fchown(int fd, uint32_t uid, uint32_t gid) override {
    return Result(fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)));
  }
  // Packs directory entries down to bare names: entries "a" and "bc" become five bytes, each name
  // with its NUL. The folder's read position moves on with each call, so callers loop until 0.
  int64_t ReadNames(int folder, char* names, size_t size) override {
    // The host hands out whole entries; each holds its name and more, so
    // the names of the entries read fit where the entries were.
    alignas(struct dirent64) char entries[8192];
    // Capping the read at `size` too keeps the packed names inside `names`: for a size of 4096, at
    // most half of `entries` is filled.
    const ssize_t n = getdents64(folder, entries, size < sizeof entries ? size : sizeof entries);
    if (n < 0) return -errno;
    size_t stored = 0;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
      const size_t length = std::strlen(entry->d_name) + 1;
      std::memcpy(names + stored, entry->d_name, length);
      stored += length;
      // The record length includes the header and padding, so only it leads to the next entry.
      at += entry->d_reclen;
    }
    return static_cast<int64_t>(stored);
  }
  int64_t ListAttributes(int fd, char* names, size_t size) override {
    return Result(flistxattr(fd, names, size));
  }
  int64_t GetAttribute(int fd, const char* name, void* value, size_t size) override {
    return Result(fgetxattr(fd, name, value, size));
  }
  int SetAttribute(int fd, const char* name, const void* value, size_t size) override {
    return Result(fsetxattr(fd, name, value, size, 0));
  }
  int RemoveAttribute(int fd, const char* name) override { return Result(fremovexattr(fd, name)); }
  int MakeFolder(int folder, const char* path, uint32_t mode) override {
    return Result(mkdirat(folder, path, static_cast<mode_t>(mode)));
  }
  int RemoveFolder(int folder, const char* path) override {
    return Result(unlinkat(folder, path, AT_REMOVEDIR));
  }
  int RenameAt(int from_folder, const char* from, int to_folder, const char* to,
               bool replace) override {
    // RENAME_NOREPLACE has the kernel check `to` and rename in one step; on -EINVAL or -ENOSYS
    // HostRenameAt looks first and then renames.
    return Result(renameat2(from_folder, from, to_folder, to, replace ? 0 : RENAME_NOREPLACE));
  }
  // Offset 0 with length 0 covers the whole file.
  int DropCachedPages(int fd) override {
    // posix_fadvise returns the error itself rather than setting errno.
    return -posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  }
  int CurrentFolderPath(char* path, size_t size) override {
    return getcwd(path, size) == nullptr ? -errno : 0;
  }
};

PosixFileSystem host_file_system;
FileSystem* active_file_system = &host_file_system;

}  // namespace

FileSystem& HostFileSystem() { return host_file_system; }

FileSystem& ActiveFileSystem() { return *active_file_system; }

// Saves the old pointer before the body overwrites it. `files` is not owned and must outlive the
// guard.
ScopedFileSystemForTesting::ScopedFileSystemForTesting(FileSystem& files)
    : previous_(active_file_system) {
  active_file_system = &files;
}

// Guards must end in reverse order: with A then B, B puts A's file system back, then A the host's.
// Ending A first would leave A's in force after B.
ScopedFileSystemForTesting::~ScopedFileSystemForTesting() { active_file_system = previous_; }

}  // namespace kvn
