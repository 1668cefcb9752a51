// The thin seam between the file layer and the host's file system.
//
// Each system call is wrapped once here: EINTR is retried (close excepted),
// descriptors 0 to 2 are never handed out for files, and failures come back
// as a negative errno, which error_map turns into a result code. Only this
// file and the console's terminal backend include the POSIX headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvn {

// Turns a game file name into the host path to use: a trailing dot means an
// empty extension ("SCRAP." is SCRAP), and when no file has exactly the name,
// a file in the same directory whose name matches it without regard to
// letter case is used. `out` receives a NUL-terminated path. Returns false
// when the name cannot be held in `out`.
bool ResolveHostName(std::string_view name, char* out, size_t out_size);

// True when the directory part of `path` (everything before the last '/')
// does not exist or is not a directory; used to tell code 3 from code 2.
bool DirectoryPartMissing(const char* path);

enum class HostAccess : uint8_t { kReadOnly, kReadWrite, kWriteOnly };

struct HostFileInfo {
  bool regular = false;
  bool directory = false;
  bool link = false;        // a symbolic link (only HostLstat looks at one)
  bool write_bits = false;  // any of the write permission bits is set
  int64_t size = 0;
  uint32_t mode = 0;  // permission bits
  uint32_t uid = 0;
  uint32_t gid = 0;
};

// How HostOpen opens a name.
struct HostOpenHow {
  HostAccess access = HostAccess::kReadOnly;
  // Make a new file, with `create_mode` less the umask; an existing name
  // (a symbolic link included) is refused with -EEXIST, so that a caller
  // never takes a file that appeared since it looked as one it made itself.
  bool create = false;
  uint32_t create_mode = 0666;
  // When false, a symbolic link as the last component is refused with
  // -ELOOP and what it points to is not opened.
  bool follow_link = true;
};

// Opens `path` (non-blocking for the open itself, so a FIFO cannot hang it);
// nothing is ever truncated here. A file made here whose open then fails is
// removed again. Returns a descriptor of 3 or more, or -errno.
int HostOpen(const char* path, const HostOpenHow& how);
// The same for `leaf`, a name in the folder open as `folder`.
int HostOpenAt(int folder, const char* leaf, const HostOpenHow& how);
// Opens the folder that holds the last component of `path` ("." when there
// is no '/'), and sets `leaf` to that component within `path`. Returns a
// descriptor of 3 or more, or -errno.
int HostOpenFolderOf(const char* path, const char*& leaf);
int HostStat(const char* path, HostFileInfo& info);   // 0 or -errno; follows links
int HostLstat(const char* path, HostFileInfo& info);  // the same for the name itself
int HostFstat(int fd, HostFileInfo& info);            // 0 or -errno
int64_t HostPread(int fd, void* buffer, size_t count, int64_t offset);  // bytes or -errno
int64_t HostPwrite(int fd, const void* buffer, size_t count, int64_t offset);
int64_t HostRead(int fd, void* buffer, size_t count);  // streams
int64_t HostWrite(int fd, const void* buffer, size_t count);
int HostTruncate(int fd, int64_t length);
int HostFsync(int fd);
int HostClose(int fd);  // never retried
int HostUnlink(const char* path);
int HostUnlinkAt(int folder, const char* leaf);
// Renames without ever replacing: -EEXIST when `to` exists.
int HostRenameNoReplace(const char* from, const char* to);
// Renames `from` over `to`, replacing it atomically.
int HostRenameReplace(const char* from, const char* to);
int HostFsyncDirectoryOf(const char* path);
// A user or group of HostFchown that stays as it is.
inline constexpr uint32_t kHostSameId = 0xFFFFFFFF;
int HostFchown(int fd, uint32_t uid, uint32_t gid);  // 0 or -errno (-EPERM: not allowed)
int HostFchmod(int fd, uint32_t mode);               // 0 or -errno

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

}  // namespace kvn
