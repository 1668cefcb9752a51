#include "gamefiles/config_log_name.h"

#include <cstring>

namespace kvn {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kEnd = 0x1A;  // reading never passes over it
constexpr int kOtherLineCapacity = 255;
constexpr int kLogLine = 3;

}  // namespace

void ConfigLogNameReader::Feed(const uint8_t* bytes, size_t count) {
  if (std::memchr(bytes, kCr, count) != nullptr) saw_cr_ = true;
  if (std::memchr(bytes, kLf, count) != nullptr) saw_lf_ = true;
  for (size_t i = 0; i < count && state_ != State::kDone;) {
    const uint8_t byte = bytes[i];
    if (byte == kEnd) {
      state_ = State::kDone;
      break;
    }
    switch (state_) {
      case State::kTaking: {
        const int capacity = line_ == kLogLine ? kLogNameCapacity : kOtherLineCapacity;
        if (byte == kCr || taken_ == capacity) {
          // The line is whole; its end is skipped, the rest of a longer
          // line dropped with it.
          if (line_ == kLogLine) {
            state_ = State::kDone;
            break;
          }
          state_ = State::kSkipping;
          continue;  // the same byte, looked at as part of the skip
        }
        if (line_ == kLogLine) name_[name_length_++] = byte;
        ++taken_;
        ++i;
        break;
      }
      case State::kSkipping:
        if (byte == kCr) state_ = State::kAfterCr;
        ++i;
        break;
      case State::kAfterCr:
        if (byte == kLf) ++i;
        ++line_;
        taken_ = 0;
        state_ = State::kTaking;
        break;
      case State::kDone:
        break;
    }
  }
}

}  // namespace kvn
