// floor-run: the least a daily run can do on the game in the current
// directory, as the yardstick for dailymaint. It makes the same transfers,
// one system call per record, on the same files: every country record read
// and written back in place, an automatic message appended for each country
// that loses a satellite, every message and spy record read and the kept
// ones written to the copy, the file's length asked before every read as
// the record files do, the player and message files flushed, and each copy
// given the original's owner and mode, flushed, renamed over it and its
// folder flushed; then the day file erased. It shows nothing and checks
// only what it must to end: it is a measure, not a program for the game.
//
// Written on the bare system calls on purpose: it must not share the costs
// of the project's file and console layers that it measures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPlayerSize = 761;
constexpr size_t kMessageSize = 79;
constexpr size_t kSpySize = 6;
constexpr size_t kSatelitesOffset = 157;
constexpr size_t kToCountryOffset = 2;
constexpr size_t kNumberAliveOffset = 4;

int16_t Load16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

int Open(const char* name, int flags) {
  const int fd = open(name, flags | O_CLOEXEC, 0666);
  if (fd < 0) Fail(name);
  return fd;
}

int64_t Length(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) Fail("fstat");
  return st.st_size;
}

// The daily run's draw: 19 chances in 100 for each country with satellites.
uint32_t state = 0x0F320A1E;
bool LosesSatellite() {
  state = state * 134775813u + 1;
  return (state >> 16) % 100 < 19;
}

void AgeCountries() {
  const int mail = Open("KVNMAIL.DAT", O_RDWR);
  const int players = Open("KVNPLAY.DAT", O_RDWR);
  int64_t mail_end = Length(mail) / kMessageSize * kMessageSize;
  uint8_t record[kPlayerSize];
  uint8_t message[kMessageSize] = {};
  for (int64_t at = 0; at < Length(players); at += kPlayerSize) {
    if (pread(players, record, kPlayerSize, at) != static_cast<ssize_t>(kPlayerSize)) break;
    if (Load16(record + kSatelitesOffset) > 0 && LosesSatellite()) {
      if (pwrite(mail, message, kMessageSize, mail_end) != static_cast<ssize_t>(kMessageSize)) {
        Fail("pwrite");
      }
      mail_end += kMessageSize;
    }
    if (pwrite(players, record, kPlayerSize, at) != static_cast<ssize_t>(kPlayerSize)) {
      Fail("pwrite");
    }
  }
  if (fsync(players) != 0 || fsync(mail) != 0) Fail("fsync");
  close(players);
  close(mail);
}

void Compact(const char* name, size_t size, size_t field, int16_t dropped) {
  const int file = Open(name, O_RDWR);
  const int scrap = Open("SCRAP", O_RDWR | O_CREAT | O_TRUNC);
  uint8_t record[kMessageSize];
  int64_t kept = 0;
  for (int64_t at = 0; at < Length(file); at += static_cast<int64_t>(size)) {
    if (pread(file, record, size, at) != static_cast<ssize_t>(size)) break;
    if (Load16(record + field) == dropped) continue;
    if (pwrite(scrap, record, size, kept) != static_cast<ssize_t>(size)) Fail("pwrite");
    kept += static_cast<int64_t>(size);
  }
  struct stat st;
  if (fstat(file, &st) != 0 || fchown(scrap, st.st_uid, st.st_gid) != 0 ||
      fchmod(scrap, st.st_mode & 07777) != 0) {
    Fail("attributes");
  }
  if (fsync(scrap) != 0) Fail("fsync");
  close(scrap);
  close(file);
  if (rename("SCRAP", name) != 0) Fail("rename");
  const int folder = Open(".", O_RDONLY | O_DIRECTORY);
  if (fsync(folder) != 0) Fail("fsync");
  close(folder);
}

}  // namespace

int main() {
  AgeCountries();
  Compact("KVNMAIL.DAT", kMessageSize, kToCountryOffset, -1);
  Compact("KVNSPY.DAT", kSpySize, kNumberAliveOffset, 0);
  unlink("KVNDAY.DAT");
  return 0;
}
