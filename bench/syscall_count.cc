#include "bench/syscall_count.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kvn::bench {

int64_t CountSystemCalls(const Command& command, const std::string& summary_file) {
  Command traced = command;
  traced.argv = {"strace", "-c", "-f", "-o", summary_file, "--"};
  traced.argv.insert(traced.argv.end(), command.argv.begin(), command.argv.end());
  if (RunTimed(traced).exit_code != 0) return -1;
  // The summary's last row: "100.00  seconds  usecs/call  calls  [errors] total".
  std::ifstream summary(summary_file);
  std::string line;
  while (std::getline(summary, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    if (fields.size() >= 5 && fields.back() == "total") return std::stoll(fields[3]);
  }
  return -1;
}

}  // namespace kvn::bench
