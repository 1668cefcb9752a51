/*
 * Stands in for the console's screen and keyboard: output is recorded and drawn on a screen model,
 * and input comes from a queue of scripted keys. Both ways of reading take from that one queue,
 * and a break entry raises the break flag instead of delivering a key. RunOnDevice runs a program
 * on a device in a child, and the save and load methods carry the result back.
 */
#include "tests/support/model_device.h"

#include "common/console/console.h"
#include "common/host/break_signal.h"
#include "tests/support/child_process.h"

namespace kvn::test {

void ModelDevice::Type(std::string_view text) {
  for (const char c : text) keys_.push_back({KeyEvent{static_cast<uint8_t>(c), 0}, false});
}

void ModelDevice::Press(uint8_t code, uint8_t second) {
  keys_.push_back({KeyEvent{code, second}, false});
}

void ModelDevice::PressBreak() { keys_.push_back({KeyEvent{}, true}); }

void ModelDevice::Write(const uint8_t* bytes, size_t count) {
  ++writes;
  written.append(reinterpret_cast<const char*>(bytes), count);
  for (size_t i = 0; i < count; ++i) screen.Put(bytes[i]);
}

void ModelDevice::Clear() { screen.Clear(); }

bool ModelDevice::ReadKey(KeyEvent& key, int timeout_ms) {
  // A pending break is seen before the queue is touched, so the remaining keys still count in
  // KeysLeft.
  if (BreakRequested()) return false;
  if (keys_.empty()) {
    // Only an endless wait (negative time-out) raises the break; a timed one on an empty queue
    // just reports no key.
    if (timeout_ms < 0) RequestBreak();  // the script ended: as the end of input
    return false;
  }
  const Scripted next = keys_.front();
  keys_.pop_front();
  if (next.is_break) {
    RequestBreak();
    return false;
  }
  key = next.key;
  return true;
}

void ModelDevice::DiscardTypeAhead() {
  ++discards;
  // Scripted breaks go too, along with everything queued for later prompts.
  keys_.clear();
}

size_t ModelDevice::ReadInputBytes(uint8_t* bytes, size_t count) {
  while (count > 0 && !keys_.empty()) {
    const Scripted next = keys_.front();
    keys_.pop_front();
    if (next.is_break) {
      RequestBreak();
      return 0;
    }
    // Gives at most one byte a call, whatever the count: 'a', an extended key, 'b' come out as
    // 'a', then 'b', then 0.
    if (next.key.code == 0) continue;
    bytes[0] = next.key.code;
    return 1;
  }
  return 0;
}

void ModelDevice::SaveState(StateOut& out) const {
  screen.SaveState(out);
  out.Put(written);
  out.Put(writes);
  out.Put(shutdowns);
  out.Put(discards);
  // The unread keys travel too, so KeysLeft in the test tells what the program left.
  out.Put(keys_);
}

void ModelDevice::LoadState(StateIn& in) {
  screen.LoadState(in);
  in.Take(written);
  in.Take(writes);
  in.Take(shutdowns);
  in.Take(discards);
  in.Take(keys_);
}

int RunOnDevice(ConsoleDevice& device, IoCheck mode, const std::function<void()>& program) {
  const ChildEnd end = RunInChild([&] {
    // Set inside the child, so the test process keeps its own mode and console.
    IoCheckMode = mode;
    StartConsoleOn(device);
    program();
  });
  return end.returned ? -1 : end.exit_code;
}

std::vector<std::string> ScreenRows(const ScreenModel& screen) {
  std::vector<std::string> rows;
  // Empty rows between filled ones stay: "A", "", "B", "" gives three rows.
  for (int r = 0; r < screen.rows(); ++r) rows.push_back(screen.Row(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

}  // namespace kvn::test
