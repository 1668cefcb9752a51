#include "tests/support/child_process.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tests/support/hand_back.h"

namespace kvn::test {
namespace {

// The first bytes of what a child hands back.
constexpr uint32_t kHandBackMark = 0x6B766E68;
// Room for a hand-back: memory shared with the child, taken only as far as
// it is written. Shared memory rather than a file, which a file size limit
// of the child (a test's) would cut short.
constexpr size_t kHandBackRoom = size_t{64} << 20;

// The shared memory: how many bytes the child handed back (more than fit,
// when they did not), then the bytes.
struct HandBackArea {
  uint64_t length;
};
constexpr size_t kHandBackBytes = kHandBackRoom - sizeof(HandBackArea);

char* BytesOf(HandBackArea* area) { return reinterpret_cast<char*>(area + 1); }

// One GoogleTest result raised in the child.
struct Failure {
  int type = 0;  // a testing::TestPartResult::Type
  std::string file;
  int line = -1;
  std::string message;
};

// What the child knows of its own hand-back; a grandchild has its own.
struct ChildSide {
  pid_t pid = 0;                 // the process this belongs to
  HandBackArea* area = nullptr;  // read by the test process afterwards
  bool handed_back = false;
  bool returned = false;
  std::vector<uint64_t> objects;  // the HandedBack objects that lived at the start
  testing::TestPartResultArray* results = nullptr;
};

ChildSide child_side;
// The hand-back is registered once in a line of descent: a grandchild
// inherits its parent's registration, and runs it for its own hand-back.
bool hand_back_at_exit = false;

std::string Encode() {
  StateOut out;
  out.Put(kHandBackMark);
  out.Put(child_side.returned);
  std::vector<Failure> failures;
  for (int i = 0; i < child_side.results->size(); ++i) {
    const testing::TestPartResult& result = child_side.results->GetTestPartResult(i);
    if (result.type() == testing::TestPartResult::kSuccess) continue;
    failures.push_back({static_cast<int>(result.type()),
                        result.file_name() != nullptr ? result.file_name() : "",
                        result.line_number(), result.message()});
  }
  out.Put(static_cast<uint64_t>(failures.size()));
  for (const Failure& failure : failures) {
    out.Put(failure.type);
    out.Put(failure.file);
    out.Put(failure.line);
    out.Put(failure.message);
  }
  out.Put(SaveHandedBack(child_side.objects));
  return out.bytes();
}

// In the child, once: as `body` returned, or from exit() at the console's
// end (atexit), wherever that came.
void HandBack() {
  if (child_side.pid != getpid() || child_side.handed_back) return;
  child_side.handed_back = true;
  const std::string bytes = Encode();
  if (bytes.size() <= kHandBackBytes)
    std::memcpy(BytesOf(child_side.area), bytes.data(), bytes.size());
  child_side.area->length = bytes.size();
}

[[noreturn]] void RunChild(HandBackArea* area, pid_t parent, const std::function<void()>& body) {
  // A child whose test process is gone (killed, or at its own deadline)
  // must not run on by itself.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  child_side.pid = getpid();
  child_side.area = area;
  child_side.objects = LiveHandedBack();
  child_side.results = new testing::TestPartResultArray();
  // Stays in force until the process ends: every result of the child is
  // kept for the hand-back, none is shown or counted here.
  new testing::ScopedFakeTestPartResultReporter(
      testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, child_side.results);
  if (!hand_back_at_exit) {
    hand_back_at_exit = true;
    std::atexit(HandBack);
  }
  try {
    body();
  } catch (const std::exception& thrown) {
    ADD_FAILURE() << "the child process threw: " << thrown.what();
  } catch (...) {
    ADD_FAILURE() << "the child process threw";
  }
  child_side.returned = true;
  HandBack();
  std::fflush(nullptr);
  _exit(0);
}

int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits for `pid` to end; false when it has not ended by the deadline.
bool WaitForEnd(pid_t pid, int deadline_seconds, int& status) {
  // A descriptor that becomes readable when `pid` ends (the C library's
  // declaration of pidfd_open is not usable from C++ here).
  const int end_watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (end_watch >= 0) {
    const int64_t deadline = NowMs() + int64_t{deadline_seconds} * 1000;
    bool ended = false;
    for (;;) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) break;
      struct pollfd watch = {end_watch, POLLIN, 0};
      const int ready = poll(&watch, 1, static_cast<int>(left));
      if (ready > 0) {
        ended = true;
        break;
      }
      if (ready < 0 && errno != EINTR) break;
    }
    close(end_watch);
    if (!ended) return false;
  }
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void RaiseAgain(const Failure& failure) {
  const char* file = failure.file.empty() ? nullptr : failure.file.c_str();
  const std::string message = "in the child process:\n" + failure.message;
  if (failure.type == testing::TestPartResult::kFatalFailure) {
    [&] { GTEST_FAIL_AT(file, failure.line) << message; }();
  } else {
    ADD_FAILURE_AT(file, failure.line) << message;
  }
}

// Reads the child's hand-back: its failures are raised again, its objects
// loaded.
void TakeHandBack(const std::string& bytes, ChildEnd& end) {
  StateIn in(bytes);
  uint32_t mark = 0;
  in.Take(mark);
  in.Take(end.returned);
  uint64_t count = 0;
  in.Take(count);
  for (uint64_t i = 0; i < count && in.ok(); ++i) {
    Failure failure;
    in.Take(failure.type);
    in.Take(failure.file);
    in.Take(failure.line);
    in.Take(failure.message);
    if (in.ok()) RaiseAgain(failure);
  }
  std::string objects;
  in.Take(objects);
  if (mark != kHandBackMark || !in.ok() || !in.AtEnd() || !LoadHandedBack(objects)) {
    ADD_FAILURE() << "the child process handed back damaged bytes";
  }
}

}  // namespace

ChildEnd RunInChild(const std::function<void()>& body, int deadline_seconds) {
  ChildEnd end;
  void* const shared = mmap(nullptr, kHandBackRoom, PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (shared == MAP_FAILED) {
    ADD_FAILURE() << "no memory for the child's hand-back: " << std::strerror(errno);
    return end;
  }
  auto* const area = static_cast<HandBackArea*>(shared);
  area->length = 0;
  // Nothing buffered here may be written a second time by the child.
  std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "no child process: " << std::strerror(errno);
    munmap(shared, kHandBackRoom);
    return end;
  }
  if (pid == 0) RunChild(area, parent, body);

  int status = 0;
  const bool in_time = WaitForEnd(pid, deadline_seconds, status);
  if (!in_time) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ADD_FAILURE() << "the child process had not ended after " << deadline_seconds
                  << " s and was killed";
  }
  bool handed_back = area->length > 0;
  if (area->length > kHandBackBytes) {
    ADD_FAILURE() << "the child process had " << area->length
                  << " bytes to hand back, more than there is room for";
  } else if (handed_back) {
    TakeHandBack(std::string(BytesOf(area), static_cast<size_t>(area->length)), end);
  }
  munmap(shared, kHandBackRoom);
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
    if (in_time) {
      ADD_FAILURE() << "the child process was ended by signal " << end.signal << " ("
                    << strsignal(end.signal) << ")";
    }
  } else if (!handed_back) {
    ADD_FAILURE() << "the child process ended with " << end.exit_code
                  << " without handing anything back";
  }
  return end;
}

}  // namespace kvn::test
