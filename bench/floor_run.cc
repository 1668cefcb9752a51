// floor-run [blocks [dots]]: the least a daily run can do on the game in
// the current directory, as the yardsticks for dailymaint. It makes the
// same transfers on the same files: every country record read and written
// back in place, an automatic message appended for each country that loses
// a satellite, every message and spy record read and the kept ones written
// to the copy, the player and message files flushed, and each copy given
// the original's owner and mode, flushed, renamed over it and its folder
// flushed; then the day file erased. It checks only what it must to end:
// it is a measure, not a program for the game.
//
// Three floors:
//  - per record (no argument): one system call per record and transfer,
//    with the file's length asked before every read, as the record files
//    do without block transfers; it shows nothing;
//  - "blocks": the same bytes moved in transfers of 64 KiB (each country
//    block written back whole, the messages and the copies gathered);
//  - "blocks dots": that, and the daily run's progress on the standard
//    output, one write for each: a "." per country and per spy record, a
//    "Deleting message #k" line per deleted message.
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
constexpr size_t kBlockBytes = 64 * 1024;

bool blocks = false;
bool dots = false;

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

void WriteAt(int fd, const uint8_t* bytes, size_t count, int64_t at) {
  if (pwrite(fd, bytes, count, at) != static_cast<ssize_t>(count)) Fail("pwrite");
}

void Show(const char* text, size_t length) {
  if (dots && write(1, text, length) != static_cast<ssize_t>(length)) Fail("write");
}

void ShowDot() { Show(".", 1); }

// The daily run's draw: 19 chances in 100 for each country with satellites.
uint32_t state = 0x0F320A1E;
bool LosesSatellite() {
  state = state * 134775813u + 1;
  return (state >> 16) % 100 < 19;
}

// Records written one after the other at `next`, in blocks when `blocks`.
struct Appender {
  int fd;
  int64_t next;
  uint8_t gathered[kBlockBytes];
  size_t length = 0;
  void Add(const uint8_t* record, size_t size) {
    if (!blocks) {
      WriteAt(fd, record, size, next);
      next += static_cast<int64_t>(size);
      return;
    }
    if (length + size > sizeof gathered) Flush();
    std::memcpy(gathered + length, record, size);
    length += size;
  }
  void Flush() {
    if (length == 0) return;
    WriteAt(fd, gathered, length, next);
    next += static_cast<int64_t>(length);
    length = 0;
  }
};

uint8_t block[kBlockBytes];

// Reads the whole records of `fd` in turn: one at a time, the length asked
// before each, or a block at a time. Calls `each(record)` and, in blocks,
// `after_block(bytes, at)` once the block's records were seen.
template <typename Each, typename AfterBlock>
void ReadRecords(int fd, size_t size, Each each, AfterBlock after_block) {
  if (!blocks) {
    for (int64_t at = 0; at < Length(fd); at += static_cast<int64_t>(size)) {
      if (pread(fd, block, size, at) != static_cast<ssize_t>(size)) break;
      each(block, at);
    }
    return;
  }
  const size_t whole = kBlockBytes / size * size;
  for (int64_t at = 0;; at += static_cast<int64_t>(whole)) {
    const ssize_t n = pread(fd, block, whole, at);
    if (n <= 0) break;
    const size_t records = static_cast<size_t>(n) / size;
    for (size_t r = 0; r < records; ++r) {
      each(block + r * size, at + static_cast<int64_t>(r * size));
    }
    after_block(block, records * size, at);
    if (static_cast<size_t>(n) < whole) break;
  }
}

Appender messages;
Appender copy;

void AgeCountries() {
  const int mail = Open("KVNMAIL.DAT", O_RDWR);
  const int players = Open("KVNPLAY.DAT", O_RDWR);
  messages.fd = mail;
  messages.next = Length(mail) / kMessageSize * kMessageSize;
  const uint8_t message[kMessageSize] = {};
  ReadRecords(
      players, kPlayerSize,
      [&](const uint8_t* record, int64_t at) {
        if (Load16(record + kSatelitesOffset) > 0 && LosesSatellite()) {
          messages.Add(message, kMessageSize);
        }
        if (!blocks) WriteAt(players, record, kPlayerSize, at);
        if (!blocks) ShowDot();
      },
      [&](const uint8_t* bytes, size_t length, int64_t at) {
        WriteAt(players, bytes, length, at);
        for (size_t r = 0; r < length / kPlayerSize; ++r) ShowDot();
      });
  messages.Flush();
  if (fsync(players) != 0 || fsync(mail) != 0) Fail("fsync");
  close(players);
  close(mail);
}

void Compact(const char* name, size_t size, size_t field, int16_t dropped) {
  const int file = Open(name, O_RDWR);
  const int scrap = Open("SCRAP", O_RDWR | O_CREAT | O_TRUNC);
  copy.fd = scrap;
  copy.next = 0;
  int64_t k = 0;
  ReadRecords(
      file, size,
      [&](const uint8_t* record, int64_t) {
        ++k;
        if (size == kSpySize) ShowDot();
        if (Load16(record + field) != dropped) {
          copy.Add(record, size);
        } else if (size == kMessageSize) {
          char line[40];
          const int length = std::snprintf(line, sizeof line, "Deleting message #%lld\n",
                                           static_cast<long long>(k));
          Show(line, static_cast<size_t>(length));
        }
      },
      [](const uint8_t*, size_t, int64_t) {});
  copy.Flush();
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

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "blocks") == 0) {
      blocks = true;
    } else if (std::strcmp(argv[i], "dots") == 0) {
      dots = true;
    } else {
      std::fprintf(stderr, "usage: floor-run [blocks [dots]]\n");
      return 2;
    }
  }
  AgeCountries();
  Compact("KVNMAIL.DAT", kMessageSize, kToCountryOffset, -1);
  Compact("KVNSPY.DAT", kSpySize, kNumberAliveOffset, 0);
  unlink("KVNDAY.DAT");
  return 0;
}
