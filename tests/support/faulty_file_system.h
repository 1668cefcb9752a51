// A file system for tests that forwards every call to the one in force
// before it and fails a chosen call: while a FaultyFileSystem lives, every
// file call of the programs goes through it.
//
// A FaultPlan names a kind of call and a number N: the Nth call of that
// kind fails with the plan's errno, once or (sticky) with every call of the
// kind after it too; or, for a transfer, the Nth moves only `short_count`
// bytes, once or followed by failures of every later call of the kind (a
// disk that fills up); or the break key is pressed during the Nth call. A
// close that fails has released its descriptor all the same, as the host's
// does. The file system says whether the fault fired, and keeps every call
// it saw, with the path it names or the path its descriptor was opened by,
// so that a test can check an order.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/host/file_system.h"
#include "tests/support/hand_back.h"

namespace kvn::test {

enum class FileCall : uint8_t {
  kOpen,      // a file or a folder, and MakeFolder
  kRead,      // Read and Pread
  kWrite,     // Write and Pwrite
  kStat,      // Stat and Lstat: a look-up by name; CurrentFolderPath
  kFstat,     // the length and kind of an open file
  kTruncate,  //
  kFsync,     //
  kClose,     //
  kUnlink,    // Unlink and RemoveFolder
  kRename,    // Rename and RenameAt
  kChmod,     // Fchmod and Fchown: the attributes of an open file
  kList,      // ReadNames: the names in a folder
  kXattr,     // the extended attributes of an open file: list, get, set, remove
  kAccess,    // AccessWrite: the host's answer whether an open file may be written
  kAdvise,    // DropCachedPages
  kAny,       // in a plan: every kind counts
};

// "open", "read", ..., "any".
const char* FileCallName(FileCall kind);

struct FaultPlan {
  FileCall kind = FileCall::kAny;
  int nth = 0;  // 1-based; 0: nothing fails
  int error = EIO;
  bool sticky = false;
  // 0 or more: the Nth Read, Pread, Write or Pwrite moves this many bytes
  // (when it was asked for more) instead of failing; when sticky, every
  // later call of the kind fails with `error`.
  int64_t short_count = -1;
  // The Nth call does not fail: the break key is pressed while it runs (the
  // flag is set), and it then does its work.
  bool break_key = false;
};

// Each field is handed back from a child (FaultyFileSystem::SaveState).
struct SeenCall {
  FileCall kind;
  std::string path;  // as named, or as the descriptor was opened; "" when unknown
  bool faulted;
};

// Made before a child process runs the program (child_process.h), it is in
// force there too, and hands back what it counted and saw there.
class FaultyFileSystem final : public FileSystem, public HandedBack {
 public:
  explicit FaultyFileSystem(const FaultPlan& plan = {});
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  bool fired() const { return faults_ > 0; }
  // Every call so far, in order.
  const std::vector<SeenCall>& calls() const { return calls_; }

  int Open(int folder, const char* path, const HostOpenHow& how) override;
  int Stat(const char* path, HostFileInfo& info) override;
  int Lstat(const char* path, HostFileInfo& info) override;
  int Fstat(int fd, HostFileInfo& info) override;
  int AccessWrite(int fd) override;
  int64_t Read(int fd, void* buffer, size_t count) override;
  int64_t Pread(int fd, void* buffer, size_t count, int64_t offset) override;
  int64_t Write(int fd, const void* bytes, size_t count) override;
  int64_t Pwrite(int fd, const void* bytes, size_t count, int64_t offset) override;
  int Truncate(int fd, int64_t length) override;
  int Fsync(int fd) override;
  int Close(int fd) override;
  int Unlink(int folder, const char* path) override;
  int Rename(const char* from, const char* to) override;
  int Fchmod(int fd, uint32_t mode) override;
  int Fchown(int fd, uint32_t uid, uint32_t gid) override;
  int64_t ReadNames(int folder, char* names, size_t size) override;
  int64_t ListAttributes(int fd, char* names, size_t size) override;
  int64_t GetAttribute(int fd, const char* name, void* value, size_t size) override;
  int SetAttribute(int fd, const char* name, const void* value, size_t size) override;
  int RemoveAttribute(int fd, const char* name) override;
  int MakeFolder(int folder, const char* path, uint32_t mode) override;
  int RemoveFolder(int folder, const char* path) override;
  int RenameAt(int from_folder, const char* from, int to_folder, const char* to,
               bool replace) override;
  int DropCachedPages(int fd) override;
  int CurrentFolderPath(char* path, size_t size) override;

  // The counts and the calls seen; the descriptors' paths stay the test
  // process's own.
  void SaveState(StateOut& out) const override;
  void LoadState(StateIn& in) override;

 private:
  // Notes the call; true when it must be faulted.
  bool Hit(FileCall kind, const std::string& path);
  std::string PathOf(int fd) const;
  // The count a faulted transfer of `count` bytes moves, or -1 when it
  // fails instead.
  int64_t ShortCount(size_t count) const;

  FaultPlan plan_;
  FileSystem& next_;
  ScopedFileSystemForTesting installed_;
  int counted_ = 0;
  int faults_ = 0;
  std::vector<SeenCall> calls_;
  std::map<int, std::string> open_paths_;
};

}  // namespace kvn::test
