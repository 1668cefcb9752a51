// A program on a pseudo-terminal of 80 by 25 whose far end is read as fast
// as the kernel hands the bytes over, with no terminal emulator behind it:
// the yardstick of a terminal that costs nothing, so that what is measured
// is the program's own output and the kernel's terminal. The one query the
// console sends, the cursor position request, is answered at once (row 1,
// column 1). Every byte read is kept, so that a listing's text can be shown
// again by cat.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "bench/terminal_output.h"

namespace kvn::bench {

class DrainedTerminal final : public TerminalOutput {
 public:
  DrainedTerminal() = default;
  ~DrainedTerminal() override;
  DrainedTerminal(const DrainedTerminal&) = delete;
  DrainedTerminal& operator=(const DrainedTerminal&) = delete;

  // Starts `argv` in `folder` with the terminal as its controlling terminal
  // and its three standard streams. False when that cannot be done.
  bool Start(const std::vector<std::string>& argv, const std::string& folder);
  // Types `keys` in one write.
  void Send(const std::string& keys);
  // Reads until the program has closed the terminal (its end); false on a
  // time-out.
  bool ReadToEnd(int timeout_ms);
  // Reaps the program; its exit code, or -1 when it did not exit by itself
  // within `timeout_ms` (it is killed then).
  int WaitExit(int timeout_ms);

 private:
  bool ReadSome(int wait_ms) override;

  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  bool answered_ = false;  // the position request was answered
};

}  // namespace kvn::bench
