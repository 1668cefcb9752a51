// The line editor fed arbitrary keys: the line never exceeds 126
// characters, what is shown matches what is kept, and an ended line sits in
// the buffer with its CR LF.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/console/console_input.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvn::ConsoleInput input;
  kvn::LineEditor editor;
  kvn::StartLine(input, editor);
  std::string shown;  // the line as the echo draws it, column by column
  for (size_t i = 0; i < size; ++i) {
    kvn::Echo echo;
    const bool ended = kvn::FeedLineKey(input, editor, data[i], echo);
    if (editor.length < 0 || editor.length > kvn::kLongestLine) std::abort();
    if (echo.length > sizeof echo.bytes) std::abort();
    for (size_t e = 0; e < echo.length; ++e) {
      const uint8_t b = echo.bytes[e];
      if (b == 8) {
        if (e + 2 < echo.length && echo.bytes[e + 1] == ' ' && echo.bytes[e + 2] == 8) {
          if (shown.empty()) std::abort();
          shown.pop_back();
          e += 2;
          continue;
        }
        std::abort();
      }
      if (b == 13 || b == 10) continue;
      shown.push_back(static_cast<char>(b));
    }
    if (ended) {
      if (input.end != static_cast<int>(shown.size()) + 2) std::abort();
      if (std::string(reinterpret_cast<char*>(input.buffer), shown.size()) != shown) std::abort();
      if (input.buffer[shown.size()] != 13 || input.buffer[shown.size() + 1] != 10) std::abort();
      if (input.position != 0) std::abort();
      shown.clear();
      kvn::StartLine(input, editor);
    } else if (static_cast<int>(shown.size()) != editor.length) {
      std::abort();
    }
  }
  return 0;
}
