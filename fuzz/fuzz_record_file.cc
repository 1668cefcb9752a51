// The record readers over arbitrary bytes: any length, partial records,
// length bytes above their capacity. Every read must stay inside its record
// and every loop must end.
#include <cstdint>
#include <cstdlib>

#include "common/files/record_file.h"
#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/fuzz_target.h"

namespace {

template <int N>
void CheckString(const kvn::ShortString<N>& s) {
  if (kvn::View(s).size() > static_cast<size_t>(N)) std::abort();
}

// The end test as a read loop uses it: a failure to find the end ends the
// loop too.
bool Ended(kvn::RecordFile& file) {
  bool at_end = true;
  return kvn::AtEndOfFile(file, at_end) != 0 || at_end;
}

template <typename Record>
void ReadAll(int32_t size, void (*check)(const Record&)) {
  kvn::PendingIoResult = 0;
  kvn::RecordFile file;
  if (kvn::OpenRecordFile(file, "FUZZ.DAT", size) != 0) std::abort();
  int32_t count = 0;
  if (kvn::RecordCount(file, count) != 0) std::abort();
  int32_t read = 0;
  Record record{};
  while (!Ended(file)) {
    const kvn::ResultCode code = kvn::ReadRecord(file, record);
    if (code != 0) {
      if (code != kvn::kDiskReadError || read != count)
        std::abort();  // only the partial tail fails
      if (!Ended(file)) std::abort();
      break;
    }
    check(record);
    if (++read > count) std::abort();
  }
  kvn::CloseRecordFile(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kvn::fuzzing::ScratchFolder scratch;
  kvn::fuzzing::PutScratchFile("FUZZ.DAT", data, size);
  ReadAll<kvn::PlayerRecord>(kvn::kPlayerRecordSize, [](const kvn::PlayerRecord& r) {
    CheckString(r.RealName);
    CheckString(r.Alias);
    CheckString(r.CountryName);
    for (int k = 1; k <= kvn::kComponentSlots; ++k) CheckString(kvn::Slot(r, k).Name);
  });
  ReadAll<kvn::MessageRecord>(kvn::kMessageRecordSize,
                              [](const kvn::MessageRecord& m) { CheckString(m.Text); });
  ReadAll<kvn::SpyRecord>(kvn::kSpyRecordSize,
                          [](const kvn::SpyRecord& s) { (void)kvn::Load16(s.NumberAlive); });
  return 0;
}
