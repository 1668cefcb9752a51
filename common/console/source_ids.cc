#include "common/console/source_ids.h"

#include <cstring>

namespace kvn {
namespace {

// The shared layer's files whose operations a report can name.
constexpr SourceId kSharedSources[] = {
    {"files/record_file.cc", 0x0001},
    {"files/text_file.cc", 0x0002},
    {"files/whole_file.cc", 0x0003},
    {"console/console.cc", 0x0004},
};

std::span<const SourceId> program_sources;

uint16_t Find(std::span<const SourceId> ids, const char* tail) {
  for (const SourceId& id : ids) {
    if (std::strcmp(id.file, tail) == 0) return id.number;
  }
  return 0xFFFF;
}

const char* LastTwoComponents(const char* path) {
  const char* last = std::strrchr(path, '/');
  if (last == nullptr) return path;
  const char* before = last;
  while (before > path && before[-1] != '/') --before;
  return before;
}

}  // namespace

void UseProgramSourceIds(std::span<const SourceId> ids) { program_sources = ids; }

uint16_t SourceFileNumber(const char* path) {
  const char* tail = LastTwoComponents(path);
  const uint16_t shared = Find(kSharedSources, tail);
  return shared != 0xFFFF ? shared : Find(program_sources, tail);
}

}  // namespace kvn
