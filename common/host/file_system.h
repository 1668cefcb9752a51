// The file system under the file layer, behind one small interface.
//
// Every call that the host layer makes on a file or a folder, by name or on
// a file's descriptor, goes to the FileSystem in force: by default the
// host's own, which makes exactly one system call per method; a test puts
// another in its place for a while (ScopedFileSystemForTesting), to fail a
// chosen call or to watch the order of the calls. A method only makes the
// call: it retries nothing, loops over nothing and keeps no descriptor off
// 0 to 2; all of that is done above it, in host_file.cc, so that a failure
// given at the seam meets the same code as one given by the host.
//
// Each method returns what the call returns, a failure as a negative errno
// (-EINTR included). Descriptors are the host's own: a FileSystem hands out
// and takes real descriptors (a test's forwards to the host's), so that the
// lock, the blocking mode and the move off the standard streams work on them
// as on any other. Calls on the standard streams (descriptors 0 to 2, on
// which no file is ever kept) always go to the host's own, never to one a
// test put in place: the console's screen and keys, and a record or text
// file on a standard stream, are no file work.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvn {

enum class HostAccess : uint8_t { kReadOnly, kReadWrite, kWriteOnly };

struct HostFileInfo {
  bool regular = false;
  bool directory = false;
  bool link = false;        // a symbolic link (only Lstat looks at one)
  bool write_bits = false;  // any of the write permission bits is set
  int64_t size = 0;
  uint32_t mode = 0;  // permission bits
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint64_t links = 1;   // the number of names the file has (hard links)
  uint64_t device = 0;  // with `inode`, which file this is: the same pair, the same file
  uint64_t inode = 0;
};

// How a name is opened.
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
  // A folder, opened to read its names, to flush it or to lock it: read
  // only, and refused with -ENOTDIR when it is no folder. Through links
  // unless `follow_link` is false, which refuses a link as the last
  // component with -ELOOP. The other fields do not apply.
  bool folder = false;
};

// The folder argument that stands for the current directory.
inline constexpr int kHostCurrentFolder = -100;
// A user or group of Fchown that stays as it is.
inline constexpr uint32_t kHostSameId = 0xFFFFFFFF;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens `path`, relative to the open `folder` (or kHostCurrentFolder),
  // close-on-exec, never as the controlling terminal, and, unless it is a
  // folder, without blocking in the open itself (a FIFO cannot hang it).
  // Nothing is truncated. A descriptor (any number) or -errno.
  virtual int Open(int folder, const char* path, const HostOpenHow& how) = 0;
  virtual int Stat(const char* path, HostFileInfo& info) = 0;   // follows links
  virtual int Lstat(const char* path, HostFileInfo& info) = 0;  // the name itself
  virtual int Fstat(int fd, HostFileInfo& info) = 0;
  // The host's own answer whether this process may write the open file
  // `fd` (faccessat on the descriptor with W_OK and the effective ids): its
  // permission bits and access control lists for the process's users and
  // groups, -EROFS on a read-only mount, -EPERM for an immutable file.
  virtual int AccessWrite(int fd) = 0;
  // Transfers: the number of bytes moved (fewer than `count` when the host
  // moves fewer) or -errno.
  virtual int64_t Read(int fd, void* buffer, size_t count) = 0;
  virtual int64_t Pread(int fd, void* buffer, size_t count, int64_t offset) = 0;
  virtual int64_t Write(int fd, const void* bytes, size_t count) = 0;
  virtual int64_t Pwrite(int fd, const void* bytes, size_t count, int64_t offset) = 0;
  virtual int Truncate(int fd, int64_t length) = 0;
  virtual int Fsync(int fd) = 0;
  // The descriptor is released even when this fails.
  virtual int Close(int fd) = 0;
  // Removes the name `path`, relative to `folder` as for Open.
  virtual int Unlink(int folder, const char* path) = 0;
  // Renames `from` over `to`, replacing it atomically.
  virtual int Rename(const char* from, const char* to) = 0;
  virtual int Fchmod(int fd, uint32_t mode) = 0;
  // kHostSameId leaves the user or the group as it is.
  virtual int Fchown(int fd, uint32_t uid, uint32_t gid) = 0;
  // Reads the next names of the open `folder` into `names`, each ending in
  // a NUL, as many whole names as fit in `size` bytes. Returns the number
  // of bytes stored, 0 when every name has been read, or -errno.
  virtual int64_t ReadNames(int folder, char* names, size_t size) = 0;
  // The extended attributes of an open file (its access control list is
  // one, "system.posix_acl_access"). ListAttributes stores the names, each
  // ending in a NUL, and GetAttribute the value of `name`; both return the
  // number of bytes stored, -ERANGE when they do not fit in `size`, or
  // -errno. SetAttribute creates or replaces `name` with `size` bytes of
  // `value`. A file system without extended attributes answers -ENOTSUP.
  virtual int64_t ListAttributes(int fd, char* names, size_t size) = 0;
  virtual int64_t GetAttribute(int fd, const char* name, void* value, size_t size) = 0;
  virtual int SetAttribute(int fd, const char* name, const void* value, size_t size) = 0;
  virtual int RemoveAttribute(int fd, const char* name) = 0;
  // Makes the folder `path`, relative to `folder` as for Open, with `mode`
  // less the umask; -EEXIST when the name is taken (a link included).
  virtual int MakeFolder(int folder, const char* path, uint32_t mode) = 0;
  // Removes the empty folder `path`, relative to `folder` as for Open.
  virtual int RemoveFolder(int folder, const char* path) = 0;
  // Renames `from` in `from_folder` to `to` in `to_folder`: over whatever
  // `to` names when `replace`, otherwise -EEXIST when `to` exists, and
  // -EINVAL or -ENOSYS where the file system cannot rename so.
  virtual int RenameAt(int from_folder, const char* from, int to_folder, const char* to,
                       bool replace) = 0;
  // Tells the host that the cached pages of the open file are not needed,
  // so that a read that follows comes from the disk (a flushed file's pages
  // are dropped). 0 or -errno; a hint that a file system may not take.
  virtual int DropCachedPages(int fd) = 0;
  // The current directory's absolute path into `path` (`size` bytes, NUL
  // included): 0 or -errno (-ERANGE when it does not fit).
  virtual int CurrentFolderPath(char* path, size_t size) = 0;
};

// The host's own file system.
FileSystem& HostFileSystem();
// The file system in force: the host's own unless a test put another in
// its place.
FileSystem& ActiveFileSystem();

// Tests: every file call goes to `files` while this lives, and to the file
// system that was in force before once it ends. Guards nest.
class ScopedFileSystemForTesting {
 public:
  explicit ScopedFileSystemForTesting(FileSystem& files);
  ~ScopedFileSystemForTesting();
  ScopedFileSystemForTesting(const ScopedFileSystemForTesting&) = delete;
  ScopedFileSystemForTesting& operator=(const ScopedFileSystemForTesting&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace kvn
