#include "common/files/text_file.h"

#include <algorithm>
#include <cstring>

#include "common/files/error_map.h"
#include "common/files/named_file.h"
#include "common/files/transfer_break.h"
#include "common/host/host_file.h"

namespace kvn {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

StandardInputReader standard_input_reader = nullptr;

bool Writes(OpenPurpose purpose) {
  return purpose == OpenPurpose::kCreateWriteOnly || purpose == OpenPurpose::kMakeWriteOnly;
}

// Opens the handle for `purpose`; returns the code of a refusal without
// reporting it, with the handle closed. `facts` as for OpenNamedFile.
ResultCode OpenQuietly(TextFile& file, std::string_view name, OpenPurpose purpose,
                       const FileOwner* owner, NamedFileFacts* facts, const CallSite& where) {
  if (file.mode_ != TextMode::kClosed) CloseTextFile(file, where);
  file = TextFile{};
  const bool for_writing = Writes(purpose);
  if (name.empty()) {
    file.stream_ = true;
    file.fd_ = for_writing ? kStandardOutput : kStandardInput;
  } else {
    const ResultCode code = OpenNamedFile(name, purpose, file.fd_, owner, facts);
    if (code != 0) {
      file.fd_ = -1;
      return code;
    }
  }
  file.mode_ = for_writing ? TextMode::kWriting : TextMode::kReading;
  return 0;
}

ResultCode Open(TextFile& file, std::string_view name, OpenPurpose purpose, const FileOwner* owner,
                const CallSite& where) {
  const ResultCode code = OpenQuietly(file, name, purpose, owner, nullptr, where);
  return code == 0 ? 0 : FailIo(code, where);
}

// Makes the next byte available. Returns false at the physical end of the
// file, or after a failed read (whose code is then pending).
bool Fill(TextFile& file, const CallSite& where) {
  if (file.buffer_position_ < file.buffer_length_) return true;
  if (file.at_physical_end_) return false;
  // A standard stream as ever, through the console while it runs; a named
  // file in large transfers, with the break key honoured between them.
  int64_t n;
  if (!file.stream_) {
    n = ReadTransfer(file.fd_, file.buffer_, sizeof file.buffer_, -1);
  } else if (file.fd_ == kStandardInput && standard_input_reader != nullptr) {
    n = standard_input_reader(file.buffer_, kTextStreamBlock);
  } else {
    n = HostRead(file.fd_, file.buffer_, kTextStreamBlock);
  }
  file.buffer_position_ = 0;
  file.buffer_length_ = 0;
  if (n < 0) {
    FailIo(ResultFromErrno(static_cast<int>(-n), IoDirection::kRead, nullptr), where);
    return false;
  }
  if (n == 0) {
    file.at_physical_end_ = true;
    return false;
  }
  file.buffer_length_ = static_cast<uint32_t>(n);
  return true;
}

// Checks that a read may go ahead: nothing pending and the handle open for reading.
bool MayRead(TextFile& file, const CallSite& where) {
  if (PendingIoResult != 0) return false;
  if (file.mode_ != TextMode::kReading) {
    FailIo(kFileNotOpenForInput, where);
    return false;
  }
  return true;
}

}  // namespace

ResultCode OpenTextFile(TextFile& file, std::string_view name, CallSite where) {
  return Open(file, name, OpenPurpose::kReadOnly, nullptr, where);
}

ResultCode OpenTextFileIfExists(TextFile& file, std::string_view name, FileOwner* owner) {
  NamedFileFacts facts;
  const ResultCode code =
      OpenQuietly(file, name, OpenPurpose::kReadIfWritable, nullptr, &facts, CallSite::current());
  if (code == 0 && owner != nullptr) *owner = facts.owner;
  return code;
}

ResultCode CreateTextFile(TextFile& file, std::string_view name, CallSite where) {
  return Open(file, name, OpenPurpose::kCreateWriteOnly, nullptr, where);
}

ResultCode CreateTextFileForOwner(TextFile& file, std::string_view name, const FileOwner& owner,
                                  CallSite where) {
  return Open(file, name, OpenPurpose::kCreateWriteOnly, &owner, where);
}

ResultCode MakeTextFileForOwner(TextFile& file, std::string_view name, const FileOwner& owner,
                                CallSite where) {
  return Open(file, name, OpenPurpose::kMakeWriteOnly, &owner, where);
}

ResultCode ReadTextLine(TextFile& file, int capacity, LineText& line, CallSite where) {
  line.length = 0;
  if (!MayRead(file, where)) return PendingIoResult;
  capacity = std::clamp(capacity, 1, 255);
  // The characters up to the line end, as many as the capacity allows.
  while (line.length < capacity && Fill(file, where)) {
    const uint8_t byte = file.buffer_[file.buffer_position_];
    if (byte == kCr || byte == kTextEnd) break;
    line.chars[line.length++] = byte;
    ++file.buffer_position_;
  }
  // Skip the rest of the line and its CR, and an LF right after that CR;
  // never pass a 1Ah.
  while (Fill(file, where)) {
    const uint8_t byte = file.buffer_[file.buffer_position_];
    if (byte == kTextEnd) break;
    ++file.buffer_position_;
    if (byte == kCr) {
      if (Fill(file, where) && file.buffer_[file.buffer_position_] == kLf) ++file.buffer_position_;
      break;
    }
  }
  return PendingIoResult;
}

uint8_t ReadTextChar(TextFile& file, CallSite where) {
  if (!MayRead(file, where)) return kTextEnd;
  if (!Fill(file, where)) return kTextEnd;
  return file.buffer_[file.buffer_position_++];
}

bool TextAtEnd(TextFile& file, CallSite where) {
  if (!MayRead(file, where)) return false;
  if (!Fill(file, where)) return PendingIoResult == 0;
  return file.buffer_[file.buffer_position_] == kTextEnd;
}

bool TextAtPhysicalEnd(TextFile& file, CallSite where) {
  if (!MayRead(file, where)) return false;
  return !Fill(file, where) && PendingIoResult == 0;
}

ResultCode CloseTextFile(TextFile& file, CallSite where) {
  if (file.mode_ == TextMode::kClosed) return FailIo(kFileNotOpen, where);
  if (!file.stream_) HostClose(file.fd_);
  file = TextFile{};
  return 0;
}

void SetStandardInputReader(StandardInputReader reader) { standard_input_reader = reader; }

}  // namespace kvn
