// Runs a program on a pseudo-terminal and reads what it shows through a real
// terminal emulator (libvterm), cell by cell, as an operator would see it.
// Terminal queries (the cursor position request) are answered by the
// emulator, unless a test turns that off to play a terminal that is silent.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace kvn::test {

class PtyScreen {
 public:
  PtyScreen(int rows = 25, int columns = 80);
  ~PtyScreen();
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // Shows text on the emulator before the program starts (earlier output).
  void Preload(const std::string& text);
  void AnswerQueries(bool on) { answer_ = on; }
  // Starts `argv` in the current directory with `env` added; the pty is
  // its controlling terminal and standard streams, and every signal is at
  // its default action and unblocked.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  // Sends keys as one write, as a terminal sends a key's sequence.
  void Send(const std::string& keys);
  void SendInterrupt() { Send("\x03"); }

  // Reads the program's output into the emulator for `ms` milliseconds.
  void Pump(int ms);
  // Waits until `needle` is on the visible screen / in everything received.
  bool WaitText(const std::string& needle, int timeout_ms = 5000);
  bool WaitRaw(const std::string& needle, int timeout_ms = 5000);
  // Waits until the output has been quiet for `quiet_ms`.
  void Settle(int quiet_ms = 100, int timeout_ms = 3000);
  // Waits for the program to end; its wait status, or -1 on a time-out.
  int WaitExit(int timeout_ms = 5000);
  // The exit code after WaitExit, or -1 when it did not exit normally.
  static int ExitCode(int status);

  std::string Row(int row) const;         // UTF-8 text, trailing blanks dropped
  std::vector<std::string> Rows() const;  // all rows, trailing empty rows dropped
  std::string Text() const;               // rows joined with '\n'
  int CursorRow() const;
  int CursorColumn() const;
  // True when the cell is shown blinking.
  bool Blinking(int row, int column) const;
  int Bells() const { return bells_; }
  const std::string& Raw() const { return raw_; }
  // The terminal's mode as the program left it (read on the pty's far end).
  bool SlaveMode(struct termios& mode) const;
  // The file status flags (O_ASYNC, O_NONBLOCK, ...) of the terminal as the
  // program left them: its standard streams share them with this end.
  int SlaveStatusFlags() const;
  // The process (or, negated, the process group) that the terminal's open
  // file description signals when input arrives; 0 when none.
  int SlaveOwner() const;
  // Changes the terminal's size, as a window resize does (the program gets
  // SIGWINCH).
  void Resize(int rows, int columns);
  // True once the program has ended, without reading any of its output.
  bool Poll(int& status);
  // The terminal's foreground process group: the program's own once it
  // has made the terminal its controlling terminal, before it is executed;
  // 0 or -1 until then.
  pid_t ForegroundGroup() const;
  // The bytes the program wrote that the emulator has not read yet.
  int UnreadOutput() const;
  // Waits, without reading, until the program is blocked writing to the
  // terminal: it is in write() and its unread output does not grow. False
  // when that did not happen within `timeout_ms`.
  bool WaitForStalledWrite(int timeout_ms) const;
  static long NowMs();
  pid_t pid() const { return pid_; }

 private:
  static void OnOutput(const char* bytes, size_t length, void* self);
  static int OnBell(void* self);

  int rows_;
  int columns_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool answer_ = true;
  int bells_ = 0;
  std::string raw_;
};

// The path of a built program, e.g. BuiltProgram("sysedit").
std::string BuiltProgram(const std::string& name);

}  // namespace kvn::test
