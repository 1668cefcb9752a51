// The log's name in the game's configuration, KVNDAT.DAT, read from its
// bytes as the editor reads it at its start: three lines of up to 255
// characters and then the fourth, of which the first 13 characters are the
// log's name. A line ends in front of a CR, and its end is that CR or CR
// LF; an LF alone is an ordinary character; a 1Ah byte ends what can be
// read. The bytes are fed in blocks as they are read, so that a file of
// any size is read once and never held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvn {

inline constexpr int kLogNameCapacity = 13;

class ConfigLogNameReader {
 public:
  // The next bytes of the file, in order.
  void Feed(const uint8_t* bytes, size_t count);
  // The log's name as read so far: the whole name once the file's bytes
  // have all been fed. Empty when the file holds fewer than four lines.
  std::string_view LogName() const {
    return std::string_view(reinterpret_cast<const char*>(name_), name_length_);
  }
  // Whether the bytes fed held a CR, and an LF.
  bool SawCr() const { return saw_cr_; }
  bool SawLf() const { return saw_lf_; }

 private:
  enum class State : uint8_t { kTaking, kSkipping, kAfterCr, kDone };
  State state_ = State::kTaking;
  int line_ = 0;   // 0 to 3, the line being read
  int taken_ = 0;  // characters taken of it
  bool saw_cr_ = false;
  bool saw_lf_ = false;
  uint8_t name_[kLogNameCapacity] = {};
  size_t name_length_ = 0;
};

}  // namespace kvn
