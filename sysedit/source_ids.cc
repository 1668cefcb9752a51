/*
 * Pairs the path of each listed editor source with a fixed number, 0x0100 to 0x010A, and hands the
 * table out as a view of static data that stays valid throughout.
 */
#include "sysedit/source_ids.h"

namespace kvn {
namespace {

constexpr SourceId kSyseditSources[] = {
    {"sysedit/main.cc", 0x0100},         {"sysedit/editor_start.cc", 0x0101},
    {"sysedit/main_menu.cc", 0x0102},    {"sysedit/list_screens.cc", 0x0103},
    {"sysedit/edit_country.cc", 0x0104}, {"sysedit/edit_components.cc", 0x0105},
    {"sysedit/edit_spies.cc", 0x0106},   {"sysedit/edit_messages.cc", 0x0107},
    {"sysedit/log_file.cc", 0x0108},     {"sysedit/record_editor.cc", 0x0109},
    {"sysedit/write_back.cc", 0x010A},
};

}  // namespace

std::span<const SourceId> SyseditSourceIds() { return kSyseditSources; }

}  // namespace kvn
