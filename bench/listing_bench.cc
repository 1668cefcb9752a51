/*
 * Times the editor's message listing against cat on two kinds of terminal, counts its system
 * calls, and times its start to the menu. MeasureListing first captures the listing, since the cat
 * runs need the text as a file and its length as their finish mark. The helpers return false when
 * a run does not get through and hand back seconds by reference; callers fold the results into
 * complete, and the samples mean something only while that is true.
 */
#include "bench/listing_bench.h"

#include <fstream>
#include <vector>

#include "bench/drained_terminal.h"
#include "bench/process_run.h"
#include "bench/syscall_count.h"
#include "bench/tmux_pane.h"

namespace kvn::bench {
namespace {

constexpr int kTimeoutMs = 120000;
constexpr char kMenuPrompt[] = "[X] exit\r\n\r\n>";
constexpr char kEndOfList[] = "END OF LIST\r\n";
constexpr char kShellReady[] = "ready";

// One editor run that lists the messages and ends with 0: the seconds from
// the E typed at the menu to the end of the list, and the bytes between.
bool ListMessages(const std::vector<std::string>& argv, const std::string& folder, double& seconds,
                  std::string* text) {
  DrainedTerminal terminal;
  if (!terminal.Start(argv, folder)) return false;
  const size_t mark = terminal.ReadUntil(kMenuPrompt, 0, kTimeoutMs);
  if (mark == std::string::npos) return false;
  const double start = NowSeconds();
  terminal.Send("E\r");
  const size_t end = terminal.ReadUntil(kEndOfList, mark, kTimeoutMs);
  if (end == std::string::npos) return false;
  seconds = NowSeconds() - start;
  // Starts just after the menu prompt, so the menu itself is not part of the text.
  if (text != nullptr) *text = terminal.Output().substr(mark, end - mark);
  terminal.Send(" ");
  // Searching from end skips the first menu's prompt, so X is typed only once the editor is back
  // at its menu.
  if (terminal.ReadUntil(kMenuPrompt, end, kTimeoutMs) == std::string::npos) return false;
  terminal.Send("X\r");
  return terminal.WaitExit(kTimeoutMs) == 0;
}

// The same in a tmux pane.
bool ListMessagesInTmux(const std::string& sysedit, const std::string& folder,
                        const std::string& scratch, double& seconds) {
  TmuxPane pane(scratch);
  // The shell blocks in read until Go, and exec then puts the editor in its place, so no shell
  // stays between the pane and the editor.
  if (!pane.Start("stty -echo; read go && exec " + ShellQuoted(sysedit), folder) || !pane.Go()) {
    return false;
  }
  const size_t mark = pane.ReadUntil(kMenuPrompt, 0, kTimeoutMs);
  if (mark == std::string::npos) return false;
  const double start = NowSeconds();
  if (!pane.Send({"E", "Enter"})) return false;
  const size_t end = pane.ReadUntil(kEndOfList, mark, kTimeoutMs);
  if (end == std::string::npos) return false;
  seconds = NowSeconds() - start;
  return pane.Send({"Space"}) && pane.ReadUntil(kMenuPrompt, end, kTimeoutMs) != std::string::npos;
}

bool TimeCatInTmux(const std::string& text_file, size_t bytes, const std::string& scratch,
                   double& seconds) {
  TmuxPane pane(scratch);
  // The finish is judged by byte count alone, so nothing else may add to it: -echo keeps the typed
  // line out, and -opost stops the terminal from turning \n into \r\n.
  if (!pane.Start("stty -opost -echo; read go && exec cat " + ShellQuoted(text_file), scratch)) {
    return false;
  }
  const double start = NowSeconds();
  if (!pane.Go() || !pane.ReadUntilSize(bytes, kTimeoutMs)) return false;
  seconds = NowSeconds() - start;
  return true;
}

bool TimeCat(const std::string& text_file, size_t bytes, const std::string& folder,
             double& seconds) {
  DrainedTerminal terminal;
  // The word is printed only after stty has worked, so the newline sent later is not echoed.
  // Counting starts behind it: with ready at 5 and 1000 bytes of text, the wait ends at 1005.
  const std::string script = "stty -opost -echo && printf " + std::string(kShellReady) +
                             " && read line && exec cat '" + text_file + "'";
  if (!terminal.Start({"/bin/sh", "-c", script}, folder)) return false;
  const size_t ready = terminal.ReadUntil(kShellReady, 0, kTimeoutMs);
  if (ready == std::string::npos) return false;
  const double start = NowSeconds();
  terminal.Send("\n");
  if (!terminal.ReadUntilSize(ready + bytes, kTimeoutMs)) return false;
  seconds = NowSeconds() - start;
  return terminal.WaitExit(kTimeoutMs) == 0;
}

}  // namespace

ListingTimes MeasureListing(const std::string& sysedit, const std::string& folder,
                            const std::string& scratch, int runs) {
  ListingTimes times;
  std::string text;
  double seconds = 0;
  times.complete = ListMessages({sysedit}, folder, seconds, &text);
  if (!times.complete) return times;
  times.bytes = text.size();
  const std::string text_file = scratch + "/listing.txt";
  // The temporary stream is flushed and closed at the end of this statement, before any cat opens
  // the file.
  std::ofstream(text_file, std::ios::binary) << text;
  // The run is an argument of the call, so it has finished and set seconds before this body reads
  // it.
  const auto measure = [&](bool ok, Samples& samples) {
    times.complete = times.complete && ok;
    samples.Add(seconds);
  };
  for (int i = 0; i < runs && times.complete; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      // True on turn 0 of even rounds and turn 1 of odd ones: round 0 goes editor, cat and round 1
      // cat, editor.
      if ((turn == 0) == (i % 2 == 0)) {
        measure(ListMessagesInTmux(sysedit, folder, scratch, seconds), times.tmux.editor);
        measure(ListMessages({sysedit}, folder, seconds, nullptr), times.drained.editor);
      } else {
        measure(TimeCatInTmux(text_file, times.bytes, scratch, seconds), times.tmux.cat);
        measure(TimeCat(text_file, times.bytes, folder, seconds), times.drained.cat);
      }
    }
  }
  return times;
}

ListingCalls CountListingCalls(const std::string& sysedit, const std::string& folder,
                               const std::string& summary_file) {
  double seconds = 0;
  ListingCalls calls;
  // strace exits with the traced program's status and writes its table at the end, so the summary
  // is read only after a run that ended with 0; otherwise -1 stays.
  if (!ListMessages(Straced({sysedit}, summary_file), folder, seconds, nullptr)) return calls;
  calls.all = StracedCalls(summary_file);
  calls.polls = StracedCalls(summary_file, "poll");
  return calls;
}

TerminalStartup MeasureTerminalStartup(const std::string& sysedit, const std::string& folder,
                                       int runs) {
  TerminalStartup startup;
  for (int i = 0; i < runs && startup.complete; ++i) {
    for (int turn = 0; turn < 2 && startup.complete; ++turn) {
      DrainedTerminal terminal;
      const double start = NowSeconds();
      if ((turn == 0) == (i % 2 == 0)) {
        startup.complete = terminal.Start({"/bin/true"}, folder) && terminal.ReadToEnd(kTimeoutMs);
        // Sampled before WaitExit, so reaping the child is not timed.
        startup.truth.Add(NowSeconds() - start);
        startup.complete = startup.complete && terminal.WaitExit(kTimeoutMs) == 0;
      } else {
        const bool menu = terminal.Start({sysedit}, folder) &&
                          terminal.ReadUntil(kMenuPrompt, 0, kTimeoutMs) != std::string::npos;
        startup.editor.Add(NowSeconds() - start);
        terminal.Send("X\r");
        startup.complete = menu && terminal.WaitExit(kTimeoutMs) == 0;
      }
    }
  }
  return startup;
}

}  // namespace kvn::bench
