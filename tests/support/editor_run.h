// The built editor on a pseudo-terminal, driven as an operator drives it.
// Keys may be typed ahead (the editor keeps them), and every wait is for
// output written after the previous wait, so a test waits exactly as long
// as the editor takes and never on a fixed sleep.
#pragma once

#include <string>
#include <vector>

#include "tests/support/pty_screen.h"

namespace kvn::test {

// The main menu's ten lines, as the screen shows them.
extern const std::vector<std::string> kMenuRows;

class EditorRun {
 public:
  // Starts the built sysedit in the current directory.
  EditorRun();
  bool started() const { return started_; }

  void Type(const std::string& keys) { screen_.Send(keys); }
  // Types `text` and Enter.
  void Line(const std::string& text) { screen_.Send(text + "\r"); }
  // Waits until `text` (UTF-8, CR LF for a line end) is in the output written
  // since the last wait, and moves past it. False on a time-out.
  bool Await(const std::string& text, int timeout_ms = 5000);
  // Waits for the menu's prompt.
  bool AwaitMenu();
  // Types X for the menu (the one on the screen, or the next one) and
  // returns the exit code.
  int Exit();
  // Waits for the end; the exit code, or -1.
  int ExitCode();

  std::vector<std::string> Rows() const { return screen_.Rows(); }
  std::string Row(int row) const { return screen_.Row(row); }
  // Everything the editor wrote.
  const std::string& Raw() const { return screen_.Raw(); }
  // The screen, for failure messages.
  std::string Text() const { return screen_.Text(); }
  PtyScreen& screen() { return screen_; }

 private:
  PtyScreen screen_;
  bool started_ = false;
  size_t mark_ = 0;
};

}  // namespace kvn::test
