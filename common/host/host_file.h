// The host's file system, under the file layer, and the writes of the
// console's devices.
//
// Each call is wrapped once here, over the file system in force
// (file_system.h): EINTR is retried (close excepted, and a read once the
// break key has been pressed), descriptors 0 to 2 are never handed out for
// files, and failures come back as a negative errno, which the file
// layer's errno table turns into a result code.
// Nothing of the host's own types is shown above the host layer: a file's
// attributes come back as a HostFileInfo. The calls on descriptors 0 to 2,
// the standard streams, go to the host itself, never to a file system that
// a test put in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/host/file_system.h"

namespace kvn {

// Turns a game file name into the host path to use: a trailing dot means an
// empty extension ("SCRAP." is SCRAP), and when no file has exactly the name,
// a file in the same directory whose name matches it without regard to
// letter case is used. `out` receives a NUL-terminated path. Returns false
// when the name cannot be held in `out`.
[[nodiscard]] bool ResolveHostName(std::string_view name, char* out, size_t out_size);

// True when the directory part of `path` (everything before the last '/')
// does not exist or is not a directory; used to tell code 3 from code 2.
bool DirectoryPartMissing(const char* path);

// Opens `path` (non-blocking for the open itself, so a FIFO cannot hang it);
// nothing is ever truncated here. A file made here whose open then fails is
// removed again. Returns a descriptor of 3 or more, or -errno.
int HostOpen(const char* path, const HostOpenHow& how);
// The same for `leaf`, a name in the folder open as `folder`.
int HostOpenAt(int folder, const char* leaf, const HostOpenHow& how);
// Opens the directory `path` for reading; a descriptor of 3 or more, or
// -errno.
int HostOpenDirectory(const char* path);
// Opens the folder that holds the last component of `path` ("." when there
// is no '/'), and sets `leaf` to that component within `path`. Returns a
// descriptor of 3 or more, or -errno.
int HostOpenFolderOf(const char* path, const char*& leaf);
// A descriptor below 3 would let screen output land in a data file when the
// program was started with a standard stream closed: returns `fd` when it
// is 3 or more, otherwise a close-on-exec copy of it at 3 or more, with
// `fd` itself closed (-errno, and `fd` closed, when no copy can be had).
int HostKeepOffStandardStreams(int fd);
// 0 or -errno; `info` is filled in only on success.
[[nodiscard]] int HostStat(const char* path, HostFileInfo& info);   // follows links
[[nodiscard]] int HostLstat(const char* path, HostFileInfo& info);  // the name itself
[[nodiscard]] int HostFstat(int fd, HostFileInfo& info);
// 0 when the host would let this process write the open file `fd`, by its
// own rules (see FileSystem::AccessWrite), or -errno (-EACCES, -EPERM,
// -EROFS, ...). A host that cannot answer on a descriptor (a kernel older
// than the call) answers 0: the caller's own rules still apply.
[[nodiscard]] int HostMayWrite(int fd);
// Reads: the bytes moved, or -errno. A read that a signal interrupts is
// made again, unless the break key has been pressed: then -EINTR comes
// back, so that a wait on a slow file never outlasts the break key.
int64_t HostPread(int fd, void* buffer, size_t count, int64_t offset);
int64_t HostRead(int fd, void* buffer, size_t count);  // streams and files read in order

// How HostWriteAll hands its bytes over.
struct HostWriteHow {
  int64_t offset = -1;  // the position in a file; -1: a stream, at its end
  // 0 or more: before each transfer, wait at most this long for `fd` to
  // take bytes, and give up when it takes none in that time.
  int wait_ms = -1;
  // Asked after each transfer, and after a signal that interrupted one;
  // true gives up on the rest. Without it an interrupted transfer is made
  // again, as every other call here is.
  bool (*give_up)() = nullptr;
};
// The one write loop: hands `count` bytes to `fd` until all are taken, the
// host refuses or takes no byte, or `how` gives up. Returns the number
// written; `err` is the errno of a refusal, 0 when none came.
size_t HostWriteAll(int fd, const void* bytes, size_t count, const HostWriteHow& how, int& err);
int HostTruncate(int fd, int64_t length);
int HostFsync(int fd);
int HostClose(int fd);  // never retried
int HostUnlink(const char* path);
int HostUnlinkAt(int folder, const char* leaf);
// Renames `from` over `to`, replacing it atomically.
int HostRenameReplace(const char* from, const char* to);
int HostFsyncDirectoryOf(const char* path);
int HostFchown(int fd, uint32_t uid, uint32_t gid);  // 0 or -errno (-EPERM: not allowed)
int HostFchmod(int fd, uint32_t mode);               // 0 or -errno
// The extended attributes of the open file `fd`, as the file system's
// methods of the same names (file_system.h): the bytes stored or -errno.
int64_t HostListAttributes(int fd, char* names, size_t size);
int64_t HostGetAttribute(int fd, const char* name, void* value, size_t size);
int HostSetAttribute(int fd, const char* name, const void* value, size_t size);
int HostRemoveAttribute(int fd, const char* name);

// Folder-relative work, for a program that keeps the folders it works in
// open and names nothing through a path twice. Each is 0 or -errno.
// Makes the folder `leaf` in `folder` with `mode` less the umask; -EEXIST
// when the name is taken, a link included.
int HostMakeFolderAt(int folder, const char* leaf, uint32_t mode);
// Removes the empty folder `leaf` in `folder`.
int HostRemoveFolderAt(int folder, const char* leaf);
// Renames `from` in `from_folder` to `to` in `to_folder`: over whatever
// file `to` names when `replace`; otherwise never over anything, -EEXIST
// when `to` exists. Where the file system cannot refuse an existing name
// in the rename itself, the name is looked at first and then renamed over,
// which only a writer of `to_folder` could come between.
int HostRenameAt(int from_folder, const char* from, int to_folder, const char* to, bool replace);
// Reads the next names of the open `folder`, as FileSystem::ReadNames does:
// the number of bytes stored (names ending in a NUL), 0 at the end.
int64_t HostReadNames(int folder, char* names, size_t size);
// Asks the host to drop the cached pages of `fd`, so that the next read
// comes from the disk; a file system that cannot is no failure (0).
int HostDropCachedPages(int fd);
// The current directory's absolute path, as the host resolves it (no
// symbolic link in it), into `out`; 0 or -errno (-ERANGE: too long).
int HostCurrentFolderPath(char* out, size_t size);

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

}  // namespace kvn
