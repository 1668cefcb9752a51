#include "common/console/source_ids.h"

#include <cstring>

namespace kvn {
namespace {

struct SourceId {
  const char* file;  // the last two components of the path
  uint16_t number;
};

// The first two hex digits name the program (00 the shared layer, 01
// sysedit, 02 dailymaint, 03 initfiles), the last two the file. Numbers are
// never reused; a new file takes the next free one.
constexpr SourceId kSources[] = {
    {"files/record_file.cc", 0x0001},    {"files/text_file.cc", 0x0002},
    {"files/whole_file.cc", 0x0003},     {"console/console.cc", 0x0004},
    {"sysedit/main.cc", 0x0100},         {"sysedit/editor_start.cc", 0x0101},
    {"sysedit/main_menu.cc", 0x0102},    {"sysedit/list_screens.cc", 0x0103},
    {"sysedit/edit_country.cc", 0x0104}, {"sysedit/edit_components.cc", 0x0105},
    {"sysedit/edit_spies.cc", 0x0106},   {"sysedit/edit_messages.cc", 0x0107},
    {"sysedit/log_file.cc", 0x0108},     {"sysedit/record_editor.cc", 0x0109},
    {"sysedit/write_back.cc", 0x010A},   {"dailymaint/main.cc", 0x0200},
    {"dailymaint/daily_run.cc", 0x0201}, {"dailymaint/compact_file.cc", 0x0202},
    {"dailymaint/random.cc", 0x0203},    {"initfiles/main.cc", 0x0300},
    {"initfiles/init_files.cc", 0x0301},
};

const char* LastTwoComponents(const char* path) {
  const char* last = std::strrchr(path, '/');
  if (last == nullptr) return path;
  const char* before = last;
  while (before > path && before[-1] != '/') --before;
  return before;
}

}  // namespace

uint16_t SourceFileNumber(const char* path) {
  const char* tail = LastTwoComponents(path);
  for (const SourceId& id : kSources) {
    if (std::strcmp(id.file, tail) == 0) return id.number;
  }
  return 0xFFFF;
}

}  // namespace kvn
