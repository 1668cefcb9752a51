/*
 * Picks between two function-local static devices, so the returned reference stays valid after the
 * call.
 */
#include "common/console/standard_console.h"

#include "common/console/plain_device.h"
#include "common/console/terminal_device.h"

namespace kvn {

ConsoleDevice& OpenStandardConsole() {
  static TerminalDevice terminal;
  static PlainDevice plain(0, 1);
  if (terminal.Start(0, 1)) return terminal;
  return plain;
}

}  // namespace kvn
