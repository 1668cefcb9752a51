/* A test-only LD_PRELOAD library that makes the Nth call of one libc file
 * operation fail, come up short, or stop the process just before it runs.
 *
 * Environment:
 *   FAULT_OP     write|read|open|rename|fsync|close|unlink|ftruncate|fstat|
 *                stat|chmod|any (nothing is faulted when unset; "any" counts
 *                every call below)
 *   FAULT_NTH    1-based index of the matching call to fault (default 1)
 *   FAULT_ERRNO  errno name (EIO ENOSPC EACCES EPERM EROFS ENOENT EFBIG EINTR
 *                EDQUOT ENOTDIR EEXIST EXDEV EBUSY) or number (default EIO)
 *   FAULT_MODE   once (default) | sticky: every matching call from the Nth on
 *   FAULT_SHORT  write/read only: the faulted call transfers this many bytes
 *                instead of failing; with FAULT_MODE=sticky only the first
 *                faulted call does, and every later one fails with FAULT_ERRNO
 *                (a short transfer, then failures, as on a disk that fills up)
 *   FAULT_PATH   open/rename/unlink/stat only: count only calls whose path
 *                contains this text (for rename, the new name)
 *   FAULT_LOG    when set, every counted call is logged on standard error
 *   FAULT_ACTION error (default) | kill | stop: "kill" raises SIGKILL just
 *                before the chosen call (a crash point), "stop" raises SIGSTOP
 *                there and lets the call run once the process is continued
 *   FAULT_FIRED  when set, a file of that name is created when a fault fires
 *
 * Only the calls made once the program's main() has begun are counted, so
 * that a call's number is the same in every run of the same program.
 *
 * Intercepted: write, pwrite, writev, read, pread, open, openat, fopen,
 * rename, renameat, renameat2, fsync, fdatasync, close, fclose, unlink,
 * unlinkat, ftruncate, fstat ("fstat": the length and kind of an open file), stat and
 * lstat ("stat": a look-up by name), fchmod and fchown ("chmod": the
 * attributes given to a rebuilt copy) (and their 64-bit names). Reads,
 * writes and fstat calls on descriptors 0 to 2 are never counted. Calls
 * made inside glibc (stdio's own writes) are not seen.
 * Build: cc -shared -fPIC -o fault_shim.so fault_shim.c -ldl
 *
 * The programs' own file calls, as strace shows them: openat, newfstatat
 * (fstat, stat, lstat), pread64, pwrite64, read, write, ftruncate, fsync,
 * fchmod, fchown, fcntl, rename and renameat2, unlinkat, close, and
 * getdents64 (a name in another letter case). All but fcntl, close and
 * getdents64 can be made to fail here. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static const char *g_op, *g_path;
static long g_nth = 1, g_count = 0, g_short = -1, g_fired = 0;
static int g_errno = EIO, g_sticky = 0, g_log = 0, g_init = 0, g_kill = 0, g_stop = 0;

static int parse_errno(const char *s) {
  static const struct {
    const char *name;
    int value;
  } table[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES},   {"EPERM", EPERM},
               {"EROFS", EROFS},   {"ENOENT", ENOENT}, {"EFBIG", EFBIG},     {"EINTR", EINTR},
               {"EDQUOT", EDQUOT}, {"EEXIST", EEXIST}, {"ENOTDIR", ENOTDIR}, {"EXDEV", EXDEV},
               {"EBUSY", EBUSY}};
  for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i) {
    if (strcmp(s, table[i].name) == 0) return table[i].value;
  }
  return atoi(s);
}

static void init(void) {
  const char *s;
  if (g_init) return;
  g_init = 1;
  g_op = getenv("FAULT_OP");
  if ((s = getenv("FAULT_NTH")) != NULL) g_nth = atol(s);
  if ((s = getenv("FAULT_ERRNO")) != NULL) g_errno = parse_errno(s);
  if ((s = getenv("FAULT_MODE")) != NULL) g_sticky = strcmp(s, "sticky") == 0;
  if ((s = getenv("FAULT_SHORT")) != NULL) g_short = atol(s);
  g_path = getenv("FAULT_PATH");
  g_log = getenv("FAULT_LOG") != NULL;
  s = getenv("FAULT_ACTION");
  g_kill = s != NULL && strcmp(s, "kill") == 0;
  g_stop = s != NULL && strcmp(s, "stop") == 0;
}

/* 1 when this call must fail. */
/* Counting starts with the program's main(): the calls that other preloaded
 * libraries make while they start (the clock library sets up its shared
 * memory there, and only now and then) are not the program's, and would
 * shift every call's number from one run to the next. */
static volatile int g_in_main = 0;
typedef int (*main_function)(int, char **, char **);
static main_function g_main;

static int counted_main(int argc, char **argv, char **envp) {
  g_in_main = 1;
  return g_main(argc, argv, envp);
}

int __libc_start_main(main_function main_fn, int argc, char **argv, void (*init_fn)(void),
                      void (*fini_fn)(void), void (*rtld_fini)(void), void *stack_end) {
  typedef int (*start_function)(main_function, int, char **, void (*)(void), void (*)(void),
                                void (*)(void), void *);
  const start_function next = (start_function)dlsym(RTLD_NEXT, "__libc_start_main");
  g_main = main_fn;
  return next(counted_main, argc, argv, init_fn, fini_fn, rtld_fini, stack_end);
}

static int hit(const char *op, const char *path) {
  if (!g_in_main) return 0;
  init();
  if (g_op == NULL || (strcmp(g_op, op) != 0 && strcmp(g_op, "any") != 0)) return 0;
  if (g_path != NULL && (path == NULL || strstr(path, g_path) == NULL)) return 0;
  const long n = ++g_count;
  const int fault = g_sticky ? n >= g_nth : n == g_nth;
  if (g_log) {
    char line[512];
    const int length = snprintf(line, sizeof line, "[faultshim] %s #%ld %s%s\n", op, n,
                                path != NULL ? path : "", fault ? " -> FAULT" : "");
    /* A raw system call, so that the log never comes back through write(). */
    if (length > 0) syscall(SYS_write, 2, line, (size_t)length);
  }
  if (!fault) return 0;
  ++g_fired;
  const char *mark = getenv("FAULT_FIRED");
  if (mark != NULL) {
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) syscall(SYS_close, fd);
  }
  if (g_kill) syscall(SYS_kill, getpid(), SIGKILL);
  if (g_stop) {
    syscall(SYS_kill, getpid(), SIGSTOP);
    return 0; /* continued: the call runs */
  }
  return 1;
}

#define REAL(name)                             \
  static __typeof__(&name) real_##name = NULL; \
  if (real_##name == NULL) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)
#define FAIL(ret)    \
  do {               \
    errno = g_errno; \
    return ret;      \
  } while (0)
/* True when the faulted transfer of `n` bytes comes up short instead of
 * failing: only the first fault does, so that sticky mode fails after it. */
#define SHORTENED(n) (g_short >= 0 && (size_t)g_short < (n) && g_fired == 1)

ssize_t write(int fd, const void *buf, size_t n) {
  REAL(write);
  if (fd > 2 && hit("write", NULL)) {
    if (SHORTENED(n)) return real_write(fd, buf, (size_t)g_short);
    FAIL(-1);
  }
  return real_write(fd, buf, n);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t off) {
  REAL(pwrite);
  if (fd > 2 && hit("write", NULL)) {
    if (SHORTENED(n)) return real_pwrite(fd, buf, (size_t)g_short, off);
    FAIL(-1);
  }
  return real_pwrite(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off_t off) { return pwrite(fd, buf, n, off); }

/* libstdc++'s filebuf writes large blocks with writev(): a "write" too. */
ssize_t writev(int fd, const struct iovec *iov, int count) {
  REAL(writev);
  if (fd > 2 && hit("write", NULL)) {
    if (g_short >= 0 && g_fired == 1 && count > 0) {
      REAL(write);
      const size_t first = iov[0].iov_len < (size_t)g_short ? iov[0].iov_len : (size_t)g_short;
      return real_write(fd, iov[0].iov_base, first);
    }
    FAIL(-1);
  }
  return real_writev(fd, iov, count);
}

ssize_t read(int fd, void *buf, size_t n) {
  REAL(read);
  if (fd > 2 && hit("read", NULL)) {
    if (SHORTENED(n)) return real_read(fd, buf, (size_t)g_short);
    FAIL(-1);
  }
  return real_read(fd, buf, n);
}

ssize_t pread(int fd, void *buf, size_t n, off_t off) {
  REAL(pread);
  if (fd > 2 && hit("read", NULL)) {
    if (SHORTENED(n)) return real_pread(fd, buf, (size_t)g_short, off);
    FAIL(-1);
  }
  return real_pread(fd, buf, n, off);
}

ssize_t pread64(int fd, void *buf, size_t n, off_t off) { return pread(fd, buf, n, off); }

/* The mode argument is there only when a file may be created. */
static mode_t mode_argument(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char *p, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t m = mode_argument(flags, ap);
  va_end(ap);
  REAL(open);
  if (hit("open", p)) FAIL(-1);
  return real_open(p, flags, m);
}

int open64(const char *p, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t m = mode_argument(flags, ap);
  va_end(ap);
  REAL(open64);
  if (hit("open", p)) FAIL(-1);
  return real_open64(p, flags, m);
}

int openat(int dir, const char *p, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t m = mode_argument(flags, ap);
  va_end(ap);
  REAL(openat);
  if (hit("open", p)) FAIL(-1);
  return real_openat(dir, p, flags, m);
}

int openat64(int dir, const char *p, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t m = mode_argument(flags, ap);
  va_end(ap);
  REAL(openat64);
  if (hit("open", p)) FAIL(-1);
  return real_openat64(dir, p, flags, m);
}

FILE *fopen(const char *p, const char *mode) {
  REAL(fopen);
  if (hit("open", p)) FAIL(NULL);
  return real_fopen(p, mode);
}

FILE *fopen64(const char *p, const char *mode) {
  REAL(fopen64);
  if (hit("open", p)) FAIL(NULL);
  return real_fopen64(p, mode);
}

int rename(const char *from, const char *to) {
  REAL(rename);
  if (hit("rename", to)) FAIL(-1);
  return real_rename(from, to);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to) {
  REAL(renameat);
  if (hit("rename", to)) FAIL(-1);
  return real_renameat(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags) {
  REAL(renameat2);
  if (hit("rename", to)) FAIL(-1);
  return real_renameat2(from_dir, from, to_dir, to, flags);
}

int fsync(int fd) {
  REAL(fsync);
  if (hit("fsync", NULL)) FAIL(-1);
  return real_fsync(fd);
}

int fdatasync(int fd) {
  REAL(fdatasync);
  if (hit("fsync", NULL)) FAIL(-1);
  return real_fdatasync(fd);
}

int close(int fd) {
  REAL(close);
  if (fd > 2 && hit("close", NULL)) {
    real_close(fd); /* the descriptor is released all the same, as close() does */
    FAIL(-1);
  }
  return real_close(fd);
}

/* fclose() closes through glibc's own path: fault it here (the stream is still released). */
int fclose(FILE *f) {
  REAL(fclose);
  if (fileno(f) > 2 && hit("close", NULL)) {
    real_fclose(f);
    FAIL(EOF);
  }
  return real_fclose(f);
}

int unlink(const char *p) {
  REAL(unlink);
  if (hit("unlink", p)) FAIL(-1);
  return real_unlink(p);
}

int unlinkat(int dir, const char *p, int flags) {
  REAL(unlinkat);
  if (hit("unlink", p)) FAIL(-1);
  return real_unlinkat(dir, p, flags);
}

int ftruncate(int fd, off_t length) {
  REAL(ftruncate);
  if (hit("ftruncate", NULL)) FAIL(-1);
  return real_ftruncate(fd, length);
}

int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

/* The file's length and kind, asked of an open descriptor. */
int fstat(int fd, struct stat *st) {
  REAL(fstat);
  if (fd > 2 && hit("fstat", NULL)) FAIL(-1);
  return real_fstat(fd, st);
}

int fstat64(int fd, struct stat64 *st) {
  REAL(fstat64);
  if (fd > 2 && hit("fstat", NULL)) FAIL(-1);
  return real_fstat64(fd, st);
}

/* A look-up by name: stat and lstat count as one kind. */
int stat(const char *p, struct stat *st) {
  REAL(stat);
  if (hit("stat", p)) FAIL(-1);
  return real_stat(p, st);
}

int stat64(const char *p, struct stat64 *st) {
  REAL(stat64);
  if (hit("stat", p)) FAIL(-1);
  return real_stat64(p, st);
}

int lstat(const char *p, struct stat *st) {
  REAL(lstat);
  if (hit("stat", p)) FAIL(-1);
  return real_lstat(p, st);
}

int lstat64(const char *p, struct stat64 *st) {
  REAL(lstat64);
  if (hit("stat", p)) FAIL(-1);
  return real_lstat64(p, st);
}

/* The permission bits and owner given to a rebuilt copy. */
int fchmod(int fd, mode_t mode) {
  REAL(fchmod);
  if (hit("chmod", NULL)) FAIL(-1);
  return real_fchmod(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  REAL(fchown);
  if (hit("chmod", NULL)) FAIL(-1);
  return real_fchown(fd, owner, group);
}
