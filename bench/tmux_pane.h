// A program in a pane of tmux, 80 by 25, as an operator runs it in a
// terminal multiplexer: tmux reads the program's output and keeps its
// screen, and a copy of every byte it reads (pipe-pane) is read here, so
// that the time until a text has reached the terminal can be taken. Keys
// are typed through tmux itself (send-keys). Each pane has a tmux server of
// its own, on a socket in the given folder, ended with the pane.
#pragma once

#include <string>
#include <vector>

#include "bench/terminal_output.h"

namespace kvn::bench {

// True when tmux can be run.
bool TmuxAvailable();
// `text` quoted for the shell.
std::string ShellQuoted(const std::string& text);

class TmuxPane final : public TerminalOutput {
 public:
  // `folder` holds the server's socket and the pipe of the pane's output.
  explicit TmuxPane(const std::string& folder);
  ~TmuxPane() override;
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Starts the shell command `command` in `folder`. It must read a line
  // (`read go`) before it starts the program, so that none of the program's
  // output comes before the copy is read: Go() types that line.
  bool Start(const std::string& command, const std::string& folder);
  bool Go();
  // Types `keys` as tmux key names (e.g. {"E", "Enter"}).
  bool Send(const std::vector<std::string>& keys);

 private:
  bool Tmux(const std::vector<std::string>& arguments);
  bool ReadSome(int wait_ms) override;

  std::string socket_;
  std::string pipe_;
  int copy_ = -1;  // the pipe of the pane's output
  bool started_ = false;
};

}  // namespace kvn::bench
