/*
 * Starts the editor on a pseudo-terminal and follows its output with a mark that moves forward
 * only when a wait succeeds, so text already matched cannot satisfy a later wait.
 */
#include "tests/support/editor_run.h"

#include <time.h>

namespace kvn::test {
namespace {

long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

}  // namespace

const std::vector<std::string> kMenuRows = {
    "                   Kalvorn System Editor",
    "                   -- LOCAL MODE ONLY --",
    "",
    "[A] list all players     [B] edit a country",
    "[C] spy list             [D] edit spies",
    "[E] list all messages    [F] edit messages",
    "[G] delete log file      [H] view log file",
    "",
    "[X] exit",
    "",
};

EditorRun::EditorRun() { started_ = screen_.Start({BuiltProgram("sysedit")}); }

bool EditorRun::Await(const std::string& text, int timeout_ms) {
  const long end = NowMs() + timeout_ms;
  for (;;) {
    // Searches again from the mark each time, so text arriving in pieces is still found. Looking
    // before checking the clock finds output that is already there even with a time-out of 0.
    const size_t at = screen_.Raw().find(text, mark_);
    if (at != std::string::npos) {
      mark_ = at + text.size();
      return true;
    }
    if (NowMs() >= end) return false;
    screen_.Pump(5);
  }
}

bool EditorRun::AwaitMenu() { return Await("[X] exit\r\n\r\n>"); }

int EditorRun::Exit() {
  Line("x");
  return ExitCode();
}

int EditorRun::ExitCode() { return PtyScreen::ExitCode(screen_.WaitExit()); }

}  // namespace kvn::test
