// The console device for the program's own standard streams: the real
// terminal when standard input and output are both terminals, the plain
// streams otherwise (a scheduler, a pipe, a file). Decided once, at start.
#pragma once

#include "common/console/console_device.h"

namespace kvn {

ConsoleDevice& OpenStandardConsole();

}  // namespace kvn
