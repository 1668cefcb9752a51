// The host name lookup over arbitrary names, as the log's name comes from
// the configuration file: the resolved path always fits and ends, and it is
// the name itself, without one trailing dot, or a file of the scratch folder
// that differs from it in letter case only. Nothing is created or changed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/host/host_file.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/fuzz_target.h"

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kvn::fuzzing::ScratchFolder scratch;
  // A few files for the lookup to find in another letter case.
  static bool made = false;
  if (!made) {
    for (const char* name : {"KVNLOG.TXT", "Game.Log", "SCRAP", "a.b."}) {
      kvn::fuzzing::PutScratchFile(name, nullptr, 0);
    }
    made = true;
  }
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  char path[64];
  std::memset(path, 0x7F, sizeof path);
  if (!kvn::ResolveHostName(name, path, sizeof path)) {
    if (size + 1 <= sizeof path) std::abort();  // only a name too long for the room is refused
    return 0;
  }
  const size_t length = strnlen(path, sizeof path);
  if (length == sizeof path) std::abort();
  const std::string resolved(path, length);
  // A NUL inside the name ends it for the host.
  const std::string given(name.substr(0, name.find('\0')));
  std::string plain = given;
  if (!plain.empty() && plain.back() == '.' && resolved.size() + 1 == plain.size())
    plain.pop_back();
  if (resolved != given && !SameIgnoringCase(resolved, plain)) std::abort();
  kvn::DirectoryPartMissing(path);
  return 0;
}
