#include "tests/support/model_device.h"

#include <chrono>
#include <exception>
#include <future>
#include <thread>

#include "common/console/console.h"
#include "common/host/break_signal.h"

namespace kvn::test {
namespace {

// How a program run on its own thread came back.
struct ProgramEnd {
  bool ended = false;  // through the console's end rather than by returning
  int exit_code = -1;
  std::exception_ptr thrown;  // what escaped from the program, if anything
};

// The end of the program run on this thread.
thread_local std::promise<ProgramEnd>* program_end = nullptr;

// The console's end on a program's thread: the exit code goes back to the
// test, and the thread then sleeps for good, as an ended process runs no
// more of its code. Nothing unwinds, so a program may end anywhere, inside
// a destructor too, and nothing it left behind runs again.
[[noreturn]] void EndProgramThread(int exit_code) {
  program_end->set_value(ProgramEnd{true, exit_code, nullptr});
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace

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
  if (BreakRequested()) return false;
  if (keys_.empty()) {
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
    if (next.key.code == 0) continue;
    bytes[0] = next.key.code;
    return 1;
  }
  return 0;
}

int RunOnDevice(ConsoleDevice& device, IoCheck mode, const std::function<void()>& program) {
  ClearBreak();
  IoCheckMode = mode;
  SetConsoleExitForTesting(EndProgramThread);
  StartConsoleOn(device);
  // The promise lives with the thread: one that ended keeps it for good.
  std::promise<ProgramEnd> end;
  std::future<ProgramEnd> came_back = end.get_future();
  std::thread runner([end = std::move(end), &program]() mutable {
    program_end = &end;
    ProgramEnd returned;
    try {
      program();
    } catch (...) {
      returned.thrown = std::current_exception();
    }
    end.set_value(returned);
  });
  const ProgramEnd how = came_back.get();
  if (how.ended) {
    runner.detach();
  } else {
    runner.join();
  }
  SetConsoleExitForTesting(nullptr);
  ClearBreak();
  if (how.thrown) std::rethrow_exception(how.thrown);
  return how.ended ? how.exit_code : -1;
}

std::vector<std::string> ScreenRows(const ScreenModel& screen) {
  std::vector<std::string> rows;
  for (int r = 0; r < screen.rows(); ++r) rows.push_back(screen.Row(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

}  // namespace kvn::test
