#include "bench/listing_bench.h"

#include <unistd.h>

#include <fstream>

#include "bench/process_run.h"
#include "tests/support/pty_screen.h"

namespace kvn::bench {
namespace {

using test::PtyScreen;

constexpr int kTimeoutMs = 120000;
constexpr char kMenuPrompt[] = "[X] exit\r\n\r\n>";
constexpr char kEndOfList[] = "END OF LIST\r\n";
constexpr char kShellReady[] = "ready";

// Pumps until `needle` appears in the output after `from`; the offset just
// past it, or npos on a time-out. Only the new bytes are searched each time.
size_t PumpUntil(PtyScreen& screen, const std::string& needle, size_t from) {
  const long end = PtyScreen::NowMs() + kTimeoutMs;
  size_t searched = from;
  for (;;) {
    const std::string& raw = screen.Raw();
    const size_t at = raw.find(needle, searched);
    if (at != std::string::npos) return at + needle.size();
    if (raw.size() >= needle.size()) searched = std::max(from, raw.size() - needle.size() + 1);
    if (PtyScreen::NowMs() >= end) return std::string::npos;
    screen.Pump(1);
  }
}

// Pumps until the output holds `total` bytes.
bool PumpUntilSize(PtyScreen& screen, size_t total) {
  const long end = PtyScreen::NowMs() + kTimeoutMs;
  while (screen.Raw().size() < total) {
    if (PtyScreen::NowMs() >= end) return false;
    screen.Pump(1);
  }
  return true;
}

bool TimeEditor(const std::string& sysedit, const std::string& text_file, bool keep_text,
                ListingTimes& times) {
  PtyScreen screen;
  if (!screen.Start({sysedit})) return false;
  if (PumpUntil(screen, kMenuPrompt, 0) == std::string::npos) return false;
  const size_t mark = screen.Raw().size();
  const double start = NowSeconds();
  screen.Send("E\r");
  const size_t end = PumpUntil(screen, kEndOfList, mark);
  if (end == std::string::npos) return false;
  times.editor.Add(NowSeconds() - start);
  if (keep_text) {
    std::ofstream(text_file, std::ios::binary) << screen.Raw().substr(mark, end - mark);
    times.bytes = end - mark;
  }
  screen.Send(" ");
  if (PumpUntil(screen, kMenuPrompt, end) == std::string::npos) return false;
  screen.Send("X\r");
  return PtyScreen::ExitCode(screen.WaitExit(kTimeoutMs)) == 0;
}

bool TimeCat(const std::string& text_file, ListingTimes& times) {
  PtyScreen screen;
  const std::string script = "stty -opost -echo && printf " + std::string(kShellReady) +
                             " && read line && exec cat '" + text_file + "'";
  if (!screen.Start({"/bin/sh", "-c", script})) return false;
  const size_t ready = PumpUntil(screen, kShellReady, 0);
  if (ready == std::string::npos) return false;
  const double start = NowSeconds();
  screen.Send("\n");
  if (!PumpUntilSize(screen, ready + times.bytes)) return false;
  times.cat.Add(NowSeconds() - start);
  return PtyScreen::ExitCode(screen.WaitExit(kTimeoutMs)) == 0;
}

}  // namespace

ListingTimes MeasureListing(const std::string& sysedit, const std::string& folder,
                            const std::string& text_file, int runs) {
  ListingTimes times;
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(folder.c_str()) != 0) {
    times.complete = false;
    return times;
  }
  for (int i = 0; i < runs && times.complete; ++i) {
    times.complete = TimeEditor(sysedit, text_file, i == 0, times) && TimeCat(text_file, times);
  }
  if (chdir(previous) != 0) times.complete = false;
  return times;
}

}  // namespace kvn::bench
