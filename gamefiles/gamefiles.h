// gamefiles: checks, backs up, restores and exports the game in the current
// directory (command_line.h, check.h, backup.h, restore.h,
// export_records.h).
#pragma once

#include <cstdio>

namespace kvn {

// The program: reads its command line, watches the break key (SIGINT, which
// ends any wait within a second with exit code 255; a closed pipe fails a
// write instead of ending the program) and runs the subcommand. Returns the
// exit code.
[[nodiscard]] int RunGamefiles(int argc, const char* const* argv, std::FILE* out,
                               std::FILE* errors);

}  // namespace kvn
