// The terminal is given back as it was on every way out, also at the worst
// moments: a Ctrl-C in the first moments of the editor's start (around the
// change to raw mode) and of its end (around the change back), a Ctrl-C as
// a batch program ends after a failure, and every signal that ends a
// program (one that cannot end it leaves it working). Each try runs the
// built program on a fresh pseudo-terminal and compares the terminal's
// modes afterwards with those of a new one; the moments of the Ctrl-C
// sweep a few milliseconds, and closely the moments of the changes as
// measured on the machine, over some hundreds of tries. SIGKILL, which no
// program can answer, leaves the modes raw, but nothing else: the
// terminal's status flags and owner, which the shell shares, are never
// changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::PtyScreen;
using test::TempDir;

constexpr char kMenuPrompt[] = "[X] exit\r\n\r\n>";
// Failures shown in full; the rest are counted.
constexpr size_t kFailuresShown = 8;

// The modes a new pseudo-terminal starts with, as the shell's terminal
// before the program.
bool NewTerminalModes(struct termios& mode) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  const bool read = tcgetattr(slave, &mode) == 0;
  close(master);
  close(slave);
  return read;
}

// The file status flags and the owner of a new pseudo-terminal's open file
// description, as the shell's terminal has them before the program.
bool NewTerminalStatus(int& flags, int& owner) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  flags = fcntl(slave, F_GETFL);
  owner = fcntl(slave, F_GETOWN);
  close(master);
  close(slave);
  return flags >= 0;
}

// The fields that make the shell's terminal usable: input and output
// processing, echo and line editing, and the special characters.
bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

long NowUs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000L + now.tv_nsec / 1000L;
}

// Looks at `done` without pausing until it holds; false after `timeout_ms`.
bool SpinUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
  const long end = NowUs() + timeout_ms * 1000L;
  while (!done()) {
    if (NowUs() >= end) return false;
  }
  return true;
}

std::string DescribeEnd(int status) {
  if (status < 0) return "did not end";
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "exit code " + std::to_string(WEXITSTATUS(status));
}

// One program run on a pseudo-terminal with a Ctrl-C at a chosen moment,
// counted in microseconds from a mark: the moment a step was seen.
class BreakTry {
 public:
  static constexpr int kWaitMs = 5000;

  explicit BreakTry(const struct termios& before) : before_(before) {}

  bool Start(const std::string& program) { return screen_.Start({BuiltProgram(program)}); }
  // The child is in its session, the terminal its controlling terminal:
  // from here on a Ctrl-C reaches it (before, it reaches no process). The
  // program itself is executed next.
  bool InSession() {
    return Marked(SpinUntil([&] { return screen_.ForegroundGroup() == screen_.pid(); }));
  }
  // False too when the program ended first: a short run (a batch
  // program's) may be over before this process looks again.
  bool RawModeSet() {
    return Marked(SpinUntil([&] {
                    return (screen_.SlaveMode(now_) && !SameModes(now_, before_)) || Ended();
                  }) &&
                  !ended_);
  }
  bool Ended() {
    if (!ended_) ended_ = screen_.Poll(status_);
    return ended_;
  }
  bool ModesGivenBack() {
    return Marked(SpinUntil([&] { return screen_.SlaveMode(now_) && SameModes(now_, before_); }));
  }
  bool FirstOutput() {
    return Marked(SpinUntil([&] { return screen_.UnreadOutput() > 0; }));
  }
  // Reads the output until `needle` came.
  bool WaitOutput(const std::string& needle) {
    const long end = PtyScreen::NowMs() + kWaitMs;
    while (screen_.Raw().find(needle) == std::string::npos) {
      if (PtyScreen::NowMs() >= end) return false;
      screen_.Pump(1);
    }
    return true;
  }
  void Signal(int sig) { kill(screen_.pid(), sig); }
  void Send(const std::string& keys) {
    screen_.Send(keys);
    Marked(true);
  }
  long SinceMark() const { return NowUs() - mark_; }
  // Ctrl-C `us` microseconds after the mark (at once when that has passed),
  // waited for without sleeping, which would take longer.
  void CtrlCAt(long us) {
    while (SinceMark() < us) {
    }
    screen_.SendInterrupt();
  }

  // Ends the try: "" when the program ended with one of `codes` and left
  // the terminal as it found it, otherwise what went wrong. With
  // `signal_before_start`, an end by SIGINT with the terminal untouched is
  // allowed too: a Ctrl-C before the program's own code ran.
  std::string Finish(const std::vector<int>& codes, bool signal_before_start = false) {
    const long end = PtyScreen::NowMs() + kWaitMs;
    while (!Ended() && PtyScreen::NowMs() < end) screen_.Pump(1);
    const int status = ended_ ? status_ : -1;
    struct termios after;
    const bool given_back = screen_.SlaveMode(after) && SameModes(after, before_);
    const int flags = screen_.SlaveStatusFlags();
    const bool async_left = flags < 0 || (flags & O_ASYNC) != 0;
    bool code_allowed = false;
    for (const int code : codes) code_allowed = code_allowed || PtyScreen::ExitCode(status) == code;
    if (signal_before_start && status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT &&
        given_back && !async_left) {
      code_allowed = true;
    }
    std::string problem;
    if (!code_allowed) problem += DescribeEnd(status) + "; ";
    if (!given_back) problem += "the terminal's modes were not given back; ";
    if (async_left) problem += "O_ASYNC left on the terminal; ";
    return problem;
  }

 private:
  bool Marked(bool seen) {
    mark_ = NowUs();
    return seen;
  }

  const struct termios& before_;
  struct termios now_ = {};
  long mark_ = 0;
  bool ended_ = false;
  int status_ = -1;
  PtyScreen screen_;
};

// Runs `tries` tries through `one`, the i-th of which gets a moment that
// sweeps `from_us` to `to_us` microseconds, and expects every one of them
// to be without a problem.
void ExpectEveryTryHolds(const std::string& what, int tries, long from_us, long to_us,
                         const std::function<std::string(long)>& one) {
  std::vector<std::string> failures;
  for (int i = 0; i < tries; ++i) {
    const long us = from_us + (tries > 1 ? (to_us - from_us) * i / (tries - 1) : 0);
    const std::string problem = one(us);
    if (!problem.empty()) failures.push_back(std::to_string(us) + " us: " + problem);
  }
  std::string shown;
  for (size_t i = 0; i < failures.size() && i < kFailuresShown; ++i) shown += failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << what << ": " << failures.size() << " of " << tries
                                << " tries failed\n"
                                << shown;
}

// The usual time of a step on this machine, now: the median of a few runs
// of `measure` (which gives -1 when the step was not seen).
long UsualMicroseconds(const std::function<long()>& measure) {
  std::vector<long> times;
  for (int i = 0; i < 9; ++i) {
    const long us = measure();
    if (us >= 0) times.push_back(us);
  }
  if (times.empty()) return -1;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

class TerminalGiveBackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(NewTerminalModes(before_));
    ASSERT_TRUE((before_.c_lflag & ICANON) && (before_.c_lflag & ECHO)) << "a cooked terminal";
    ASSERT_EQ(sample::WriteSampleGame(), 0);
  }

  // A run of `program` until its menu, when it has one, and the time from
  // `X` Enter, or from the start of its work, to the terminal given back.
  long TimeToGiveBack(const char* program) {
    BreakTry attempt(before_);
    if (!attempt.Start(program)) return -1;
    if (std::string(program) == "sysedit") {
      if (!attempt.WaitOutput(kMenuPrompt)) return -1;
      attempt.Send("X\r");
    } else if (!attempt.RawModeSet()) {
      return -1;
    }
    const long started = NowUs();
    if (!attempt.ModesGivenBack()) return -1;
    const long us = NowUs() - started;
    attempt.Finish({});
    return us;
  }

  TempDir dir_;
  struct termios before_ = {};
};

TEST_F(TerminalGiveBackTest, ACtrlCAsTheEditorStartsEndsItWith255AndGivesTheTerminalBack) {
  // From the start of the process on its terminal: a Ctrl-C before the
  // program's own code runs ends it by the signal, the terminal untouched.
  ExpectEveryTryHolds("after the start", 100, 0, 3000, [&](long us) -> std::string {
    BreakTry attempt(before_);
    if (!attempt.Start("sysedit")) return "not started";
    if (!attempt.InSession()) return "never in its session";
    attempt.CtrlCAt(us);
    return attempt.Finish({255}, true);
  });
  // Closely around the moment raw mode is set, as measured here.
  const long to_raw = UsualMicroseconds([&] {
    BreakTry attempt(before_);
    if (!attempt.Start("sysedit") || !attempt.InSession()) return -1L;
    const long started = NowUs();
    const long us = attempt.RawModeSet() ? NowUs() - started : -1;
    attempt.CtrlCAt(0);
    attempt.Finish({});
    return us;
  });
  ASSERT_GE(to_raw, 0);
  ExpectEveryTryHolds("around raw mode (" + std::to_string(to_raw) + " us after the start)", 150,
                      std::max(0L, to_raw - 150), to_raw + 100, [&](long us) -> std::string {
                        BreakTry attempt(before_);
                        if (!attempt.Start("sysedit")) return "not started";
                        if (!attempt.InSession()) return "never in its session";
                        attempt.CtrlCAt(us);
                        return attempt.Finish({255}, true);
                      });
  // From the moment raw mode is in force, the break key's handler is too.
  ExpectEveryTryHolds("after raw mode", 60, 0, 3000, [&](long us) -> std::string {
    BreakTry attempt(before_);
    if (!attempt.Start("sysedit")) return "not started";
    if (!attempt.RawModeSet()) return "raw mode never set";
    attempt.CtrlCAt(us);
    return attempt.Finish({255});
  });
  ExpectEveryTryHolds("after the first output", 30, 0, 500, [&](long us) -> std::string {
    BreakTry attempt(before_);
    if (!attempt.Start("sysedit")) return "not started";
    if (!attempt.FirstOutput()) return "no output";
    attempt.CtrlCAt(us);
    return attempt.Finish({255});
  });
}

TEST_F(TerminalGiveBackTest, ACtrlCAsTheEditorEndsKeepsItsExitCodeAndTheTerminalGivenBack) {
  // X, then the break key: noticed at the editor's last key (255) or too
  // late to count (0).
  auto after_x = [&](long us) -> std::string {
    BreakTry attempt(before_);
    if (!attempt.Start("sysedit")) return "not started";
    if (!attempt.WaitOutput(kMenuPrompt)) return "no menu";
    attempt.Send("X\r");
    attempt.CtrlCAt(us);
    return attempt.Finish({0, 255});
  };
  ExpectEveryTryHolds("after X", 100, 0, 3000, after_x);
  const long to_give_back = UsualMicroseconds([&] { return TimeToGiveBack("sysedit"); });
  ASSERT_GE(to_give_back, 0);
  ExpectEveryTryHolds("around the give-back (" + std::to_string(to_give_back) + " us after X)", 120,
                      std::max(0L, to_give_back - 100), to_give_back + 150, after_x);
  // Once the terminal is given back nothing is acted on any more.
  ExpectEveryTryHolds("after the terminal is given back", 30, 0, 200, [&](long us) -> std::string {
    BreakTry attempt(before_);
    if (!attempt.Start("sysedit")) return "not started";
    if (!attempt.WaitOutput(kMenuPrompt)) return "no menu";
    attempt.Send("X\r");
    if (!attempt.ModesGivenBack()) return "the terminal's modes were never given back";
    attempt.CtrlCAt(us);
    return attempt.Finish({0});
  });
}

TEST_F(TerminalGiveBackTest, ACtrlCAsAFailedNightEndsKeepsItsCode) {
  // The spy file is missing: the night ends with 2 after its line, or with
  // 255 when the break key came first.
  std::remove("KVNSPY.DAT");
  auto during = [&](long us) -> std::string {
    BreakTry attempt(before_);
    if (!attempt.Start("dailymaint")) return "not started";
    if (!attempt.RawModeSet() && !attempt.Ended()) return "raw mode never set";
    attempt.CtrlCAt(us);
    return attempt.Finish({2, 255});
  };
  ExpectEveryTryHolds("during the run", 60, 0, 4000, during);
  const long to_give_back = UsualMicroseconds([&] { return TimeToGiveBack("dailymaint"); });
  ASSERT_GE(to_give_back, 0);
  ExpectEveryTryHolds(
      "around the give-back (" + std::to_string(to_give_back) + " us after raw mode)", 80,
      std::max(0L, to_give_back - 100), to_give_back + 150, during);
}

TEST_F(TerminalGiveBackTest, EverySignalThatEndsTheEditorGivesTheTerminalBackFirst) {
  // Those whose default action dumps core dump none here.
  rlimit core;
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
  core.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &core), 0);
  const int signals[] = {SIGXCPU,   SIGSYS,  SIGTRAP, SIGUSR1,   SIGUSR2,  SIGALRM,
                         SIGVTALRM, SIGPROF, SIGPWR,  SIGSTKFLT, SIGQUIT,  SIGABRT,
                         SIGSEGV,   SIGBUS,  SIGTERM, SIGIO,     SIGRTMIN, SIGRTMAX};
  for (const int sig : signals) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    BreakTry attempt(before_);
    ASSERT_TRUE(attempt.Start("sysedit"));
    ASSERT_TRUE(attempt.WaitOutput(kMenuPrompt));
    attempt.Signal(sig);
    EXPECT_EQ(attempt.Finish({}), "ended by signal " + std::to_string(sig) + "; ");
  }
}

TEST_F(TerminalGiveBackTest, ASignalThatCannotEndTheEditorLeavesItWorking) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int sig;
  } cases[] = {
      // Ignored by whoever started it, as nohup ignores SIGHUP.
      {"an ignored SIGHUP",
       {"/bin/sh", "-c", "trap '' HUP USR1; exec \"$0\"", BuiltProgram("sysedit")},
       SIGHUP},
      {"an ignored SIGUSR1",
       {"/bin/sh", "-c", "trap '' HUP USR1; exec \"$0\"", BuiltProgram("sysedit")},
       SIGUSR1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyScreen screen;
    ASSERT_TRUE(screen.Start(c.argv));
    ASSERT_TRUE(screen.WaitRaw(kMenuPrompt));
    kill(screen.pid(), c.sig);
    screen.Settle(50);
    screen.Send("x\r");
    EXPECT_EQ(PtyScreen::ExitCode(screen.WaitExit()), 0);
    struct termios after;
    ASSERT_TRUE(screen.SlaveMode(after));
    EXPECT_TRUE(SameModes(after, before_));
  }
}

// Killed in the middle of a listing, the moment a look for the hold key
// is most often made, the editor leaves the terminal's open file
// description as the shell had it: no signalling on input (O_ASYNC), no
// owner, and every other status flag as before.
TEST_F(TerminalGiveBackTest, AKillInAListingLeavesTheTerminalsFlagsAndOwnerAsTheyWere) {
  int flags_before = -1;
  int owner_before = -1;
  ASSERT_TRUE(NewTerminalStatus(flags_before, owner_before));
  ASSERT_EQ(owner_before, 0);
  ASSERT_EQ(flags_before & O_ASYNC, 0);
  // More groups than the list shows before the kill comes.
  const std::vector<SpyRecord> spies(200000, sample::MakeSpy(1, 2, 3));
  ASSERT_EQ(sample::WriteSpyFile(spies), 0);
  PtyScreen screen;
  ASSERT_TRUE(screen.Start({BuiltProgram("sysedit")}));
  ASSERT_TRUE(screen.WaitRaw(kMenuPrompt));
  screen.Send("c\r");
  ASSERT_TRUE(screen.WaitRaw("#1000 ", 10000)) << "the list runs";
  EXPECT_EQ(screen.SlaveStatusFlags(), flags_before) << "while the list runs";
  EXPECT_EQ(screen.SlaveOwner(), owner_before) << "while the list runs";
  kill(screen.pid(), SIGKILL);
  const int status = screen.WaitExit();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << DescribeEnd(status);
  EXPECT_EQ(screen.SlaveStatusFlags(), flags_before);
  EXPECT_EQ(screen.SlaveOwner(), owner_before);
}

}  // namespace
}  // namespace kvn
