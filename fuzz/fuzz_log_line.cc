// The log viewer's line reader over arbitrary bytes, as the viewer calls it
// (until the data ends at a 1Ah where a line would begin, or at the physical
// end), checked against a plain reading of the same rules over the whole
// buffer: the file layer reads through a 128-byte buffer, where the edges
// hide. Every line stays inside its room and the reading ends.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/files/text_file.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/fuzz_target.h"
#include "sysedit/log_file.h"

namespace {

constexpr uint8_t kCr = 13, kLf = 10, kEnd = 0x1A;

bool DataEnds(const uint8_t* data, size_t size, size_t pos) {
  return pos >= size || data[pos] == kEnd;
}

// The next line as the viewer shows it, by the rules: its characters up
// to CR or LF (a 1Ah among them is a character), the first kLogTextRoom
// kept; then the terminator and the byte after it, except that a cut line
// ends its row with CR LF and keeps the byte after only when it did not
// complete a CR LF; CR LF where the data ends after the terminator or
// inside the line. False when the file ended before a terminator.
bool ReferenceLine(const uint8_t* data, size_t size, size_t& pos, std::string& line) {
  line.clear();
  size_t characters = 0;
  for (;;) {
    if (pos >= size) {
      line += "\r\n";
      return false;
    }
    const uint8_t byte = data[pos++];
    if (byte == kCr || byte == kLf) {
      if (DataEnds(data, size, pos)) {
        line += "\r\n";
        return true;
      }
      const uint8_t after = data[pos++];
      if (characters <= static_cast<size_t>(kvn::kLogTextRoom)) {
        line.push_back(static_cast<char>(byte));
        line.push_back(static_cast<char>(after));
      } else {
        line += "\r\n";
        if (byte != kCr || after != kLf) line.push_back(static_cast<char>(after));
      }
      return true;
    }
    if (++characters <= static_cast<size_t>(kvn::kLogTextRoom))
      line.push_back(static_cast<char>(byte));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kvn::fuzzing::ScratchFolder scratch;
  kvn::fuzzing::PutScratchFile("FUZZ.LOG", data, size);
  kvn::PendingIoResult = 0;
  kvn::TextFile log;
  if (kvn::OpenTextFile(log, "FUZZ.LOG") != 0) std::abort();
  size_t pos = 0;
  // Every line takes at least one byte, so a reading that ends takes at
  // most size + 1 calls.
  for (size_t calls = 0;; ++calls) {
    if (calls > size + 1) std::abort();
    const bool at_end = DataEnds(data, size, pos);
    if (kvn::TextAtEnd(log) != at_end) std::abort();
    if (at_end) break;
    kvn::LogLine line;
    std::string expected;
    const bool terminated = kvn::ReadLogLine(log, line);
    if (terminated != ReferenceLine(data, size, pos, expected)) std::abort();
    if (kvn::View(line).size() > kvn::kLogTextRoom + 3u || std::string(kvn::View(line)) != expected)
      std::abort();
    if (!terminated) break;
  }
  kvn::CloseTextFile(log);
  if (kvn::PendingIoResult != 0) std::abort();
  return 0;
}
