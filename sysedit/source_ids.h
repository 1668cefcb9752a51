// The numbers of the editor's source files in the run-time error report's
// location (01 in the first byte), handed to the console at start.
#pragma once

#include <span>

#include "common/console/source_ids.h"

namespace kvn {

std::span<const SourceId> SyseditSourceIds();

}  // namespace kvn
