/*
 * Puts strace in front of a command line and reads the call counts back from the table it leaves;
 * CountSystemCalls does both around one run.
 */
#include "bench/syscall_count.h"

#include <fstream>
#include <sstream>

namespace kvn::bench {

std::vector<std::string> Straced(const std::vector<std::string>& argv,
                                 const std::string& summary_file) {
  std::vector<std::string> traced = {"strace", "-c", "-f", "-o", summary_file, "--"};
  traced.insert(traced.end(), argv.begin(), argv.end());
  return traced;
}

int64_t StracedCalls(const std::string& summary_file, const std::string& call) {
  // A row a call, and the last one the total: "% time  seconds  usecs/call
  // calls  [errors]  name".
  std::ifstream summary(summary_file);
  if (!summary) return -1;
  std::string line;
  bool read_total = false;
  while (std::getline(summary, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    if (fields.size() < 5) continue;
    if (fields.back() == "total") read_total = true;
    // The errors column may be blank, so the name is taken from the back and the count from the
    // fourth field: "1.20 0.000100 10 10 poll" gives 10.
    if (fields.back() == call) return std::stoll(fields[3]);
  }
  // A call that was not found counts as 0 only if the total row was seen, which shows the table
  // was read to its end.
  return read_total ? 0 : -1;
}

int64_t CountSystemCalls(const Command& command, const std::string& summary_file) {
  Command traced = command;
  traced.argv = Straced(command.argv, summary_file);
  if (RunTimed(traced).exit_code != 0) return -1;
  return StracedCalls(summary_file);
}

}  // namespace kvn::bench
