// Names and paths as gamefiles shows them in its lines and findings: a name
// can come from a file of the game's user (the log's name in KVNDAT.DAT),
// so no byte of it may steer the terminal or break the JSON that shows it.
#pragma once

#include <string>
#include <string_view>

namespace kvn {

// `bytes` with every well-formed UTF-8 character that is not a control
// character kept as it is, and every other byte (the C0 and C1 controls,
// DEL, and any byte of a malformed sequence) written as \xHH: the result is
// always well-formed UTF-8 without control characters.
std::string Shown(std::string_view bytes);

}  // namespace kvn
