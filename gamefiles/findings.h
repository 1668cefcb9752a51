// What `gamefiles check` finds, and the two ways it reports it.
//
// Each finding has a code that stays the same from one version to the
// next (scripts may test it), a severity, the file it is about and a
// message that says what is wrong and what to do. An error is what makes
// the next night fail or lose data; a warning is everything else worth
// mending. As text, one finding a line:
//   KVNMAIL.DAT: error: it ends in a partial record of 3 bytes, ...
// As JSON, one document:
//   {"findings": [
//   {"code": "partial-record", "severity": "error", "file": "KVNMAIL.DAT", "message": "..."}
//   ]}
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kvn {

enum class Severity : uint8_t { kWarning, kError };

struct Finding {
  const char* code;
  Severity severity;
  std::string file;  // as Shown() shows it
  std::string message;
};

// 0 without findings, 1 with warnings only, 2 with an error.
int CheckExitCode(const std::vector<Finding>& findings);

void WriteFindingsText(std::FILE* out, const std::vector<Finding>& findings);
void WriteFindingsJson(std::FILE* out, const std::vector<Finding>& findings);

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace kvn
