// What a program has shown on a terminal, read as it comes: the waits for a
// text or a number of bytes that the terminal benchmarks time. A terminal
// (a drained pseudo-terminal, a tmux pane) says how its bytes are read.
#pragma once

#include <cstddef>
#include <string>

namespace kvn::bench {

class TerminalOutput {
 public:
  virtual ~TerminalOutput() = default;

  // Reads until `needle` has arrived after offset `from` of the output;
  // the offset just past it, or npos on a time-out or at the end of the
  // output. Only the bytes not searched yet are searched each time.
  size_t ReadUntil(const std::string& needle, size_t from, int timeout_ms);
  // Reads until the output holds `total` bytes; false on a time-out.
  bool ReadUntilSize(size_t total, int timeout_ms);
  const std::string& Output() const { return output_; }

 protected:
  // Appends what has arrived to the output, waiting up to `wait_ms` for
  // the first byte. False at the end of the output.
  virtual bool ReadSome(int wait_ms) = 0;

  std::string output_;
};

}  // namespace kvn::bench
