/*
 * Turns a list of findings into an exit code, plain lines or one JSON document. All three walk the
 * list in its given order and leave it unchanged, so a caller may use them in any order. The JSON
 * form passes each text through JsonString, while the text form prints strings as they stand.
 */
#include "gamefiles/findings.h"

#include "gamefiles/outcome.h"

namespace kvn {
namespace {

const char* SeverityWord(Severity severity) {
  return severity == Severity::kError ? "error" : "warning";
}

}  // namespace

int CheckExitCode(const std::vector<Finding>& findings) {
  int code = 0;
  for (const Finding& finding : findings) {
    // An error sets its code whatever came before, and a warning only replaces 0: warning, error,
    // warning gives 1, 2, 2.
    code = finding.severity == Severity::kError ? kExitNightWouldFail
                                                : (code == 0 ? kExitWarnings : code);
  }
  return code;
}

void WriteFindingsText(std::FILE* out, const std::vector<Finding>& findings) {
  for (const Finding& finding : findings) {
    std::fprintf(out, "%s: %s: %s\n", finding.file.c_str(), SeverityWord(finding.severity),
                 finding.message.c_str());
  }
}

void WriteFindingsJson(std::FILE* out, const std::vector<Finding>& findings) {
  std::fputs("{\"findings\": [", out);
  for (size_t i = 0; i < findings.size(); ++i) {
    const Finding& finding = findings[i];
    std::fprintf(out, "%s\n{\"code\": %s, \"severity\": \"%s\", \"file\": %s, \"message\": %s}",
                 i == 0 ? "" : ",", JsonString(finding.code).c_str(),
                 SeverityWord(finding.severity), JsonString(finding.file).c_str(),
                 JsonString(finding.message).c_str());
  }
  // An empty list closes on the same line, as {"findings": []}.
  std::fputs(findings.empty() ? "]}\n" : "\n]}\n", out);
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    // Unsigned, so that bytes from 0x80 up do not compare as negative and get escaped; they pass
    // unchanged, and the JSON is valid UTF-8 only if `text` is.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

}  // namespace kvn
