// The editor on a terminal: its message listing against cat of the same
// text, on two terminals, the system calls the listing makes per record,
// and its start-up to the menu against /bin/true.
//
// The terminals: a tmux pane, a terminal operators use (tmux_pane.h), and
// a pseudo-terminal read as fast as the kernel gives it, which costs
// nothing itself (drained_terminal.h). The listing: the editor is started
// in the game's folder and waits at its menu; the timing runs from the
// moment "E" and Enter are typed until "END OF LIST" has reached the
// terminal, and then a key and X end the editor. A first run, not timed,
// keeps the bytes it showed; cat shows them on the same kind of terminal
// with output processing off (as the editor sets it), timed from the Enter
// that lets it start until the last byte has reached the terminal. The
// pairs take turns: the editor first in one round, cat first in the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bench/figures.h"

namespace kvn::bench {

struct ListingPair {
  Samples editor;
  Samples cat;
};

struct ListingTimes {
  ListingPair tmux;
  ListingPair drained;
  size_t bytes = 0;      // the listing's text
  bool complete = true;  // every run reached its end
};

// `folder` holds the game; `scratch` receives the listing's text and
// tmux's socket.
ListingTimes MeasureListing(const std::string& sysedit, const std::string& folder,
                            const std::string& scratch, int runs);

// The system calls of one editor run that lists the messages of the game in
// `folder` and ends, under strace, and of them the polls of its key watch;
// `all` is -1 when they could not be counted.
struct ListingCalls {
  int64_t all = -1;
  int64_t polls = 0;
};
ListingCalls CountListingCalls(const std::string& sysedit, const std::string& folder,
                               const std::string& summary_file);

struct TerminalStartup {
  Samples editor;  // from the start until the menu has been read
  Samples truth;   // /bin/true, from the start until it closed the terminal
  bool complete = true;
};

// The editor's start-up in the game of `folder`, `runs` times, each run
// paired with one of /bin/true on the same kind of terminal, taking turns.
TerminalStartup MeasureTerminalStartup(const std::string& sysedit, const std::string& folder,
                                       int runs);

}  // namespace kvn::bench
