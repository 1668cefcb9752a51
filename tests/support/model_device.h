// Drives the console on a screen model with a scripted keyboard, in a
// child process of the test (child_process.h), as a program runs: the
// console's end (EndProgram, RunErrorReport, the break key) ends the child
// with its exit code, and the device, as the program left it, is handed
// back to the test. When the script runs out, a program that waits for a
// key gets the break key, so a test can never hang on input.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console/console_device.h"
#include "common/files/io_result.h"
#include "tests/support/hand_back.h"
#include "tests/support/screen_model.h"

namespace kvn::test {

class ModelDevice final : public ConsoleDevice, public HandedBack {
 public:
  ScreenModel screen;
  std::string written;  // every byte the console wrote, in order
  int writes = 0;       // calls of Write
  int shutdowns = 0;
  int discards = 0;

  // Queues keys: every byte of `text` is a key of its own ('\r' is Enter).
  void Type(std::string_view text);
  void Press(uint8_t code, uint8_t second = 0);
  // Queues the break key: when the program reaches it, the flag is set.
  void PressBreak();
  size_t KeysLeft() const { return keys_.size(); }

  void Write(const uint8_t* bytes, size_t count) override;
  void Clear() override;
  bool ReadKey(KeyEvent& key, int timeout_ms) override;
  bool AtRowStart() const override { return screen.cursor_column() == 0; }
  void DiscardTypeAhead() override;
  // The scripted keys as bytes (extended keys dropped); 0 once they run out.
  size_t ReadInputBytes(uint8_t* bytes, size_t count) override;
  void Shutdown() override { ++shutdowns; }

  void SaveState(StateOut& out) const override;
  void LoadState(StateIn& in) override;

 private:
  struct Scripted {
    KeyEvent key;
    bool is_break;
  };
  std::deque<Scripted> keys_;
};

// Runs `program` on `device` in the given mode, as a program, in a child
// process: returns the exit code the console's end gave, or -1 when
// `program` returned without ending. What the program changed in `device`
// and in the other HandedBack objects (ProgramValue<T> for what it
// computed) is there to read when this returns; nothing else it changed in
// memory is. A program that does not end by itself fails the test.
int RunOnDevice(ConsoleDevice& device, IoCheck mode, const std::function<void()>& program);
inline int RunOnModel(ModelDevice& device, IoCheck mode, const std::function<void()>& program) {
  return RunOnDevice(device, mode, program);
}

// The screen's rows from the top, trailing empty rows removed.
std::vector<std::string> ScreenRows(const ScreenModel& screen);

}  // namespace kvn::test
