// Writing screen output to the terminal or the standard output, for both
// console devices.
#pragma once

#include <cstddef>

namespace kvn {

// Writes all of `data` to `fd`. A write stalled by a terminal that does not
// read is given up when the break key is pressed, and a failing descriptor
// (a terminal that is gone, a closed pipe) drops the rest: screen output is
// lost then, the work goes on. With `last_words`, each write waits at most
// a moment for the descriptor instead, whatever the break key does.
void WriteScreenBytes(int fd, const char* data, size_t length, bool last_words);

}  // namespace kvn
