/*
 * Records file calls and makes chosen ones fail before they reach the file system underneath. An
 * override first gives its kind and a path to Hit, which logs the call, advances the count and
 * decides. The override then returns the plan's errno negated or forwards to next_; reads and
 * writes also ask ShortCount whether to move fewer bytes. Open and Close maintain a map from
 * descriptor to path, from which the calls on descriptors take the name they log.
 */
#include "tests/support/faulty_file_system.h"

#include "common/host/break_signal.h"

namespace kvn::test {

const char* FileCallName(FileCall kind) {
  switch (kind) {
    case FileCall::kOpen:
      return "open";
    case FileCall::kRead:
      return "read";
    case FileCall::kWrite:
      return "write";
    case FileCall::kStat:
      return "stat";
    case FileCall::kFstat:
      return "fstat";
    case FileCall::kTruncate:
      return "truncate";
    case FileCall::kFsync:
      return "fsync";
    case FileCall::kClose:
      return "close";
    case FileCall::kUnlink:
      return "unlink";
    case FileCall::kRename:
      return "rename";
    case FileCall::kChmod:
      return "chmod";
    case FileCall::kList:
      return "list";
    case FileCall::kXattr:
      return "xattr";
    case FileCall::kAccess:
      return "access";
    case FileCall::kAdvise:
      return "advise";
    case FileCall::kAny:
      return "any";
  }
  // The switch has no default label, so a compiler that warns about unhandled enumerators can
  // point out a new kind without a name. This return serves values outside the enumeration.
  return "?";
}

// Members are initialized in the order the class declares them, so next_ must stay declared ahead
// of installed_. It has to pick up the file system in force before this object takes over;
// otherwise calls could be forwarded back to this same object.
FaultyFileSystem::FaultyFileSystem(const FaultPlan& plan)
    : plan_(plan), next_(ActiveFileSystem()), installed_(*this) {}

// Logs the call in any case, but advances counted_ only for the plan's kind, or for every kind
// with kAny. With kind kWrite and nth 2, the calls write, read, write, write fault at the third,
// where counted_ reaches 2; a sticky plan faults the fourth as well. An nth of 0 or less logs
// without counting.
bool FaultyFileSystem::Hit(FileCall kind, const std::string& path) {
  calls_.push_back({kind, path, false});
  if (plan_.nth <= 0 || (plan_.kind != FileCall::kAny && plan_.kind != kind)) return false;
  ++counted_;
  const bool fault = plan_.sticky ? counted_ >= plan_.nth : counted_ == plan_.nth;
  if (fault) {
    ++faults_;
    calls_.back().faulted = true;
  }
  // A break-key plan marks the call as faulted and makes fired() true, yet answers false so that
  // the caller forwards the call. The break is requested before the forwarded call begins.
  if (fault && plan_.break_key) {
    RequestBreak();
    return false;
  }
  return fault;
}

// A descriptor that was not opened through Open here, or that Close has already dropped, gives an
// empty string. The look-up uses find, so asking about an unknown number adds no entry.
std::string FaultyFileSystem::PathOf(int fd) const {
  const auto found = open_paths_.find(fd);
  return found == open_paths_.end() ? std::string() : found->second;
}

// Must run after Hit, which has by then counted the present fault, so faults_ is 1 during the
// first one. With short_count 10, a request for 100 bytes gives 10, while a request for 10 or
// fewer gives -1 and the transfer fails. A short_count of 0 is valid and gives a transfer of no
// bytes.
int64_t FaultyFileSystem::ShortCount(size_t count) const {
  // Only the first fault comes up short; in sticky mode the later ones fail.
  const bool shortened =
      plan_.short_count >= 0 && static_cast<uint64_t>(plan_.short_count) < count && faults_ == 1;
  return shortened ? plan_.short_count : -1;
}

int FaultyFileSystem::Open(int folder, const char* path, const HostOpenHow& how) {
  if (Hit(FileCall::kOpen, path)) return -plan_.error;
  const int fd = next_.Open(folder, path, how);
  // Only a successful open is remembered, and a descriptor number that the host hands out again
  // takes the new path. The path is kept as the caller wrote it, not resolved against `folder`.
  if (fd >= 0) open_paths_[fd] = path;
  return fd;
}

int FaultyFileSystem::Stat(const char* path, HostFileInfo& info) {
  return Hit(FileCall::kStat, path) ? -plan_.error : next_.Stat(path, info);
}

int FaultyFileSystem::Lstat(const char* path, HostFileInfo& info) {
  return Hit(FileCall::kStat, path) ? -plan_.error : next_.Lstat(path, info);
}

int FaultyFileSystem::Fstat(int fd, HostFileInfo& info) {
  return Hit(FileCall::kFstat, PathOf(fd)) ? -plan_.error : next_.Fstat(fd, info);
}

int FaultyFileSystem::AccessWrite(int fd) {
  return Hit(FileCall::kAccess, PathOf(fd)) ? -plan_.error : next_.AccessWrite(fd);
}

int64_t FaultyFileSystem::Read(int fd, void* buffer, size_t count) {
  if (!Hit(FileCall::kRead, PathOf(fd))) return next_.Read(fd, buffer, count);
  const int64_t part = ShortCount(count);
  // A shortened read is still a real one with a smaller count, so the buffer and the file position
  // agree with the number returned. The three other transfers follow the same pattern.
  return part < 0 ? -plan_.error : next_.Read(fd, buffer, static_cast<size_t>(part));
}

int64_t FaultyFileSystem::Pread(int fd, void* buffer, size_t count, int64_t offset) {
  if (!Hit(FileCall::kRead, PathOf(fd))) return next_.Pread(fd, buffer, count, offset);
  const int64_t part = ShortCount(count);
  return part < 0 ? -plan_.error : next_.Pread(fd, buffer, static_cast<size_t>(part), offset);
}

int64_t FaultyFileSystem::Write(int fd, const void* bytes, size_t count) {
  if (!Hit(FileCall::kWrite, PathOf(fd))) return next_.Write(fd, bytes, count);
  const int64_t part = ShortCount(count);
  return part < 0 ? -plan_.error : next_.Write(fd, bytes, static_cast<size_t>(part));
}

int64_t FaultyFileSystem::Pwrite(int fd, const void* bytes, size_t count, int64_t offset) {
  if (!Hit(FileCall::kWrite, PathOf(fd))) return next_.Pwrite(fd, bytes, count, offset);
  const int64_t part = ShortCount(count);
  return part < 0 ? -plan_.error : next_.Pwrite(fd, bytes, static_cast<size_t>(part), offset);
}

int FaultyFileSystem::Truncate(int fd, int64_t length) {
  return Hit(FileCall::kTruncate, PathOf(fd)) ? -plan_.error : next_.Truncate(fd, length);
}

int FaultyFileSystem::Fsync(int fd) {
  return Hit(FileCall::kFsync, PathOf(fd)) ? -plan_.error : next_.Fsync(fd);
}

int FaultyFileSystem::Close(int fd) {
  // The fault is kept in a variable because the forwarded close must run either way. The path has
  // to be looked up before the erase below, or the log would show an empty name.
  const bool fault = Hit(FileCall::kClose, PathOf(fd));
  const int rc = next_.Close(fd);
  open_paths_.erase(fd);
  return fault ? -plan_.error : rc;
}

int FaultyFileSystem::Unlink(int folder, const char* path) {
  return Hit(FileCall::kUnlink, path) ? -plan_.error : next_.Unlink(folder, path);
}

int FaultyFileSystem::Rename(const char* from, const char* to) {
  // The log holds one path for each call, and for a rename that is the target; the old name is not
  // recorded. RenameAt does the same.
  return Hit(FileCall::kRename, to) ? -plan_.error : next_.Rename(from, to);
}

int FaultyFileSystem::Fchmod(int fd, uint32_t mode) {
  return Hit(FileCall::kChmod, PathOf(fd)) ? -plan_.error : next_.Fchmod(fd, mode);
}

int FaultyFileSystem::Fchown(int fd, uint32_t uid, uint32_t gid) {
  return Hit(FileCall::kChmod, PathOf(fd)) ? -plan_.error : next_.Fchown(fd, uid, gid);
}

int64_t FaultyFileSystem::ReadNames(int folder, char* names, size_t size) {
  return Hit(FileCall::kList, PathOf(folder)) ? -plan_.error : next_.ReadNames(folder, names, size);
}

int64_t FaultyFileSystem::ListAttributes(int fd, char* names, size_t size) {
  return Hit(FileCall::kXattr, PathOf(fd)) ? -plan_.error : next_.ListAttributes(fd, names, size);
}

int64_t FaultyFileSystem::GetAttribute(int fd, const char* name, void* value, size_t size) {
  return Hit(FileCall::kXattr, PathOf(fd)) ? -plan_.error
                                           : next_.GetAttribute(fd, name, value, size);
}

int FaultyFileSystem::SetAttribute(int fd, const char* name, const void* value, size_t size) {
  return Hit(FileCall::kXattr, PathOf(fd)) ? -plan_.error
                                           : next_.SetAttribute(fd, name, value, size);
}

int FaultyFileSystem::RemoveAttribute(int fd, const char* name) {
  return Hit(FileCall::kXattr, PathOf(fd)) ? -plan_.error : next_.RemoveAttribute(fd, name);
}

int FaultyFileSystem::MakeFolder(int folder, const char* path, uint32_t mode) {
  return Hit(FileCall::kOpen, path) ? -plan_.error : next_.MakeFolder(folder, path, mode);
}

int FaultyFileSystem::RemoveFolder(int folder, const char* path) {
  return Hit(FileCall::kUnlink, path) ? -plan_.error : next_.RemoveFolder(folder, path);
}

int FaultyFileSystem::RenameAt(int from_folder, const char* from, int to_folder, const char* to,
                               bool replace) {
  return Hit(FileCall::kRename, to) ? -plan_.error
                                    : next_.RenameAt(from_folder, from, to_folder, to, replace);
}

int FaultyFileSystem::DropCachedPages(int fd) {
  return Hit(FileCall::kAdvise, PathOf(fd)) ? -plan_.error : next_.DropCachedPages(fd);
}

int FaultyFileSystem::CurrentFolderPath(char* path, size_t size) {
  // This call names no file, so "." stands for the current folder in the log.
  return Hit(FileCall::kStat, ".") ? -plan_.error : next_.CurrentFolderPath(path, size);
}

// LoadState reads these values back in the same order and with the same types, so a change here
// needs the same change there. The number of calls goes ahead of them to tell the reader how many
// records follow.
void FaultyFileSystem::SaveState(StateOut& out) const {
  out.Put(counted_);
  out.Put(faults_);
  out.Put(static_cast<uint64_t>(calls_.size()));
  for (const SeenCall& call : calls_) {
    out.Put(call.kind);
    out.Put(call.path);
    out.Put(call.faulted);
  }
}

void FaultyFileSystem::LoadState(StateIn& in) {
  in.Take(counted_);
  in.Take(faults_);
  uint64_t count = 0;
  in.Take(count);
  // The loaded log replaces the one held so far, just as the two counts are overwritten rather
  // than added to.
  calls_.clear();
  // Testing ok() before each record ends the loop once the input has failed, whatever number of
  // calls was announced.
  for (uint64_t i = 0; i < count && in.ok(); ++i) {
    SeenCall call{};
    in.Take(call.kind);
    in.Take(call.path);
    in.Take(call.faulted);
    calls_.push_back(call);
  }
}

}  // namespace kvn::test
