/*
 * Waits for a text or a size in the collected output, reading more until it is there, ReadSome
 * gives up or the one deadline for the whole wait passes.
 */
#include "bench/terminal_output.h"

#include <algorithm>

#include "bench/process_run.h"

namespace kvn::bench {

size_t TerminalOutput::ReadUntil(const std::string& needle, size_t from, int timeout_ms) {
  const double deadline = DeadlineIn(timeout_ms);
  size_t searched = from;
  for (;;) {
    const size_t at = output_.find(needle, searched);
    if (at != std::string::npos) return at + needle.size();
    if (output_.size() >= needle.size()) {
      // Steps back needle.size() - 1 bytes, so a needle split between two reads is still found:
      // with 100 bytes held and a needle of 5, the search resumes at 96.
      searched = std::max(from, output_.size() - needle.size() + 1);
    }
    const int left = MsUntil(deadline);
    if (left == 0 || !ReadSome(left)) return std::string::npos;
  }
}

bool TerminalOutput::ReadUntilSize(size_t total, int timeout_ms) {
  const double deadline = DeadlineIn(timeout_ms);
  while (output_.size() < total) {
    const int left = MsUntil(deadline);
    if (left == 0 || !ReadSome(left)) return false;
  }
  return true;
}

}  // namespace kvn::bench
