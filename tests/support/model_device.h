// Drives the console in-process: a screen model for the output and a
// scripted keyboard for the input. When the script runs out, a program that
// waits for a key gets the break key, so a test can never hang on input.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "common/console/console_device.h"
#include "common/console/screen_model.h"
#include "common/files/io_result.h"

namespace kvn::test {

class ModelDevice final : public ConsoleDevice {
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

 private:
  struct Scripted {
    KeyEvent key;
    bool is_break;
  };
  std::deque<Scripted> keys_;
};

// Runs `program` on `device` in the given mode, as a program: the console's
// end (EndProgram, RunErrorReport, the break key) comes back as the exit
// code. Returns -1 when `program` returned without ending. The program runs
// on a thread of its own, and what it shares with the caller is there to
// read when this returns; a program that ended leaves its thread asleep for
// good, with nothing unwound (an ended process runs none of its code).
int RunOnDevice(ConsoleDevice& device, IoCheck mode, const std::function<void()>& program);
inline int RunOnModel(ModelDevice& device, IoCheck mode, const std::function<void()>& program) {
  return RunOnDevice(device, mode, program);
}

// The screen's rows from the top, trailing empty rows removed.
std::vector<std::string> ScreenRows(const ScreenModel& screen);

}  // namespace kvn::test
