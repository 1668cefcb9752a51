// The text file readers over arbitrary bytes, at every capacity, checked
// against a plain reading of the same rules over the whole buffer (the file
// layer reads through a 128-byte buffer, where the edges hide).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/files/text_file.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/fuzz_target.h"

namespace {

constexpr uint8_t kCr = 13, kLf = 10, kEnd = 0x1A;

// The next line by the rules: up to CR, 1Ah, the end or the capacity; then
// past the next CR (and an LF right after it), never past a 1Ah.
std::string ReferenceLine(const uint8_t* data, size_t size, size_t& pos, int capacity) {
  std::string line;
  while (pos < size && data[pos] != kCr && data[pos] != kEnd &&
         static_cast<int>(line.size()) < capacity) {
    line.push_back(static_cast<char>(data[pos++]));
  }
  while (pos < size && data[pos] != kEnd) {
    if (data[pos++] == kCr) {
      if (pos < size && data[pos] == kLf) ++pos;
      break;
    }
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kvn::fuzzing::ScratchFolder scratch;
  if (size == 0) return 0;
  const int capacity = 1 + data[0] % 255;
  const uint8_t* content = data + 1;
  const size_t length = size - 1;
  kvn::fuzzing::PutScratchFile("FUZZ.TXT", content, length);
  kvn::PendingIoResult = 0;

  kvn::TextFile text;
  if (kvn::OpenTextFile(text, "FUZZ.TXT") != 0) std::abort();
  size_t pos = 0;
  for (;;) {
    const bool at_end = pos >= length || content[pos] == kEnd;
    if (kvn::TextAtEnd(text) != at_end) std::abort();
    if (at_end) break;
    kvn::LineText line;
    kvn::ReadTextLine(text, capacity, line);
    if (std::string(kvn::View(line)) != ReferenceLine(content, length, pos, capacity)) std::abort();
  }
  kvn::CloseTextFile(text);

  if (kvn::OpenTextFile(text, "FUZZ.TXT") != 0) std::abort();
  for (size_t i = 0; i < length; ++i) {
    if (kvn::ReadTextChar(text) != content[i]) std::abort();
  }
  if (kvn::ReadTextChar(text) != kEnd || !kvn::TextAtEnd(text)) std::abort();
  kvn::CloseTextFile(text);
  if (kvn::PendingIoResult != 0) std::abort();
  return 0;
}
