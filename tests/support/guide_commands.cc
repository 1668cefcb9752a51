#include "tests/support/guide_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "tests/support/make_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn::test {
namespace {

const char* const kPrograms[] = {"dailymaint", "gamefiles", "initfiles", "sysedit"};

// Reports by exception, which also works in a constructor and in functions that return a value.
void Must(bool done, const std::string& what) {
  if (!done) throw std::runtime_error("GuideWorld: cannot " + what);
}

// Gives `path` and everything below it to the game's user.
void GiveToGameUser(const std::string& path) {
  // lchown changes a link itself and not its target. Giving files to another user takes root's
  // rights, so a GuideWorld needs them too.
  Must(lchown(path.c_str(), kGameUser, kGameUser) == 0, "give away " + path);
  if (!std::filesystem::is_directory(path)) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    Must(lchown(entry.path().c_str(), kGameUser, kGameUser) == 0, "give away " + path);
  }
}

}  // namespace

std::string Document(const std::string& name) { return ReadBytes(SourcePath(name)); }

std::string LineMatching(const std::string& document, const std::string& pattern) {
  const std::regex line(pattern);
  size_t start = 0;
  while (start < document.size()) {
    const size_t end = document.find('\n', start);
    // On a last line without a newline `end` is npos, and the oversized length makes substr take
    // all that remains.
    const std::string text = document.substr(start, end - start);
    if (std::regex_match(text, line)) return text;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

std::string BlockAfter(const std::string& document, const std::string& marker) {
  const size_t at = document.find(marker);
  if (at == std::string::npos) return "";
  const std::string fence = "```text\n";
  // The fence need not follow the marker directly; the first one after it counts, however far
  // down. A block that is never closed runs to the end of the document.
  const size_t start = document.find(fence, at);
  if (start == std::string::npos) return "";
  const size_t end = document.find("```", start + fence.size());
  return document.substr(start + fence.size(), end - start - fence.size());
}

std::string Prose(const std::string& text) {
  std::string prose;
  bool blank = false;
  for (const char c : text) {
    if (c == ' ' || c == '\n' || c == '\t') {
      blank = true;
      continue;
    }
    // A pending blank is written only when another character follows, so blanks at either end
    // vanish: "  a \n b " becomes "a b".
    if (blank && !prose.empty()) prose += ' ';
    blank = false;
    prose += c;
  }
  return prose;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text. InRoff depends on this: its replacement for "-"
  // contains a "-" itself and would otherwise be replaced without end. `from` must not be empty,
  // since an empty string is found at every position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string InRoff(const std::string& text) { return Replaced(text, "-", "\\-"); }

CronJob ParseCronLine(const std::string& line) {
  std::smatch fields;
  CronJob job;
  // The groups are minute, hour, user and command; the three fields between hour and user must be
  // present but are not kept. A line that does not match returns the job with its defaults.
  if (!std::regex_match(
          line, fields,
          std::regex(
              R"( *([0-9*,/-]+) +([0-9*,/-]+) +(?:[0-9*,/-]+ +){3}([a-z_][a-z0-9_-]*) +(.*))"))) {
    return job;
  }
  const auto number = [](const std::string& field) {
    return std::regex_match(field, std::regex("[0-9]+")) ? std::stoi(field) : -1;
  };
  job.minute = number(fields[1]);
  job.hour = number(fields[2]);
  job.user = fields[3];
  const std::string text = fields[4];
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      job.command.clear();
      return job;
    }
    // Both characters are consumed together, so the test for a bare `%` above never sees an
    // escaped one: `+\%F` becomes `+%F`. Any other backslash is copied as it is.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '%') {
      job.command += '%';
      ++i;
      continue;
    }
    job.command += text[i];
  }
  return job;
}

GuideWorld::GuideWorld(bool make_folders) {
  const std::string here = std::filesystem::current_path();
  Must(chmod(here.c_str(), 0755) == 0, "open " + here + " to the game's user");
  game_ = here + "/game";
  backups_ = here + "/game-backups";
  log_ = here + "/game-log";
  state_ = here + "/state/kalvorn/srv-kalvorn";
  bin_ = here + "/bin";
  etc_ = here + "/etc";
  std::filesystem::create_directories(state_);
  // Only the innermost folder changes hands and is closed to others; the folders above it keep
  // their owner.
  GiveToGameUser(state_);
  Must(chmod(state_.c_str(), 0700) == 0, "close " + state_);
  std::filesystem::create_directories(etc_);
  std::filesystem::create_directory(bin_);
  for (const char* program : kPrograms) {
    std::filesystem::copy_file(BuiltProgram(program), bin_ + "/" + program);
    Must(chmod((bin_ + "/" + program).c_str(), 0755) == 0, "open " + std::string(program));
  }
  std::filesystem::copy_file(FaultShimLibrary(), FaultShim());
  Must(chmod(FaultShim().c_str(), 0755) == 0, "open the fault shim");
  // This has to come last, because running the README's line uses the paths and the bin/ folder
  // set up above.
  if (make_folders) MakeFolders();
}

std::string GuideWorld::Localized(const std::string& text) const {
  std::string local =
      Replaced(text, "/usr/share/doc/kalvorn-tools/examples/", SourcePath("docs/examples") + "/");
  local = Replaced(local, "/var/lib/kalvorn/srv-kalvorn", state_);
  local = Replaced(local, "/var/backups/kalvorn", backups_);
  local = Replaced(local, "/var/log/kalvorn", log_);
  local = Replaced(local, "/srv/kalvorn", game_);
  // The leading space limits this to paths that begin a word, so an /etc/ inside a longer path
  // stays.
  local = Replaced(local, " /etc/", " " + etc_ + "/");
  const std::string user = std::to_string(kGameUser);
  // The user becomes a number, so no account of that name has to exist here. Only these two
  // spellings are converted.
  local = Replaced(local, "-o kalvorn -g kalvorn", "-o " + user + " -g " + user);
  return Replaced(local, "kalvorn:kalvorn", user + ":" + user);
}

ProgramRun GuideWorld::Run(const std::string& line, const std::vector<std::string>& env) const {
  const std::string as_user = "sudo -u kalvorn ";
  // This test must precede the one for plain "sudo ", which also matches such a line and would run
  // the rest as root.
  if (line.rfind(as_user, 0) == 0) return Shell(Localized(line.substr(as_user.size())), false, env);
  if (line.rfind("sudo ", 0) == 0) return Shell(Localized(line.substr(5)), true, env);
  return Shell("cd " + game_ + " && " + Localized(line), false, env);
}

ProgramRun GuideWorld::Shell(const std::string& command, bool as_root,
                             const std::vector<std::string>& env, const std::string& first) const {
  std::string path = LineMatching(Document("README.md"), R"(    PATH=.*)");
  // Nine characters are cut off: four of indent and the five of "PATH=". A README without such a
  // line gets the usual folders.
  path = path.empty() ? "/usr/local/bin:/usr/bin:/bin" : path.substr(9);
  path = Replaced(path, "/usr/local/bin", first.empty() ? bin_ : first + ":" + bin_);
  RunOptions options;
  options.env = env;
  options.env.push_back("PATH=" + path);
  options.arguments = {"-c", command};
  if (!as_root) {
    options.user = kGameUser;
    options.groups = {kGameUser};
  }
  return RunProgram("/bin/sh", options);
}

ResultCode GuideWorld::WriteSampleGame() const {
  std::filesystem::create_directory(game_);
  const std::filesystem::path here = std::filesystem::current_path();
  // The sample game is written into the current directory, which belongs to the whole process, so
  // it is switched only for the write and then restored.
  std::filesystem::current_path(game_);
  const ResultCode code = sample::WriteSampleGame();
  std::filesystem::current_path(here);
  GiveToGameUser(game_);
  Must(chmod(game_.c_str(), 0770) == 0, "close " + game_);
  return code;
}

void GuideWorld::MakeFolders() const {
  const std::string line = LineMatching(
      Document("README.md"), R"(    sudo install -d .* /var/backups/kalvorn /var/log/kalvorn)");
  Must(!line.empty(), "find the README's line that makes the backups' and log's folders");
  // substr(4) drops the indent, so that Run finds "sudo " at the start and runs the line as root.
  const ProgramRun made = Run(line.substr(4));
  Must(made.exit_code == 0, "make the folders: " + made.errors);
}

std::vector<std::string> At(const std::string& when) {
  return {"TZ=UTC", "LC_ALL=C", "LD_PRELOAD=" + FaketimeLibrary(), "FAKETIME=" + when,
          "FAKETIME_DONT_FAKE_MONOTONIC=1"};
}

std::vector<std::string> WithPreload(std::vector<std::string> env, const std::string& library) {
  bool preloaded = library.empty();
  for (std::string& entry : env) {
    if (!library.empty() && entry.rfind("LD_PRELOAD=", 0) == 0) {
      // The 11 characters of "LD_PRELOAD=" are cut off and the library goes ahead of those already
      // listed: "LD_PRELOAD=a" with library b becomes "LD_PRELOAD=b:a".
      entry = "LD_PRELOAD=" + library + ":" + entry.substr(11);
      preloaded = true;
    }
  }
  if (!preloaded) env.push_back("LD_PRELOAD=" + library);
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set for the test process are kept, with the extra one added behind them.
  env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                ":verify_asan_link_order=0");
  return env;
}

std::vector<std::string> GameFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const char* name :
       {"KVNPLAY.DAT", "KVNMAIL.DAT", "KVNSPY.DAT", "KVNDAT.DAT", "KVNDAY.DAT"}) {
    const std::string path = folder + "/" + name;
    // The order of names is fixed, so the lists of two folders compare entry by entry. An empty
    // file shows nothing after its name and so differs from a missing one.
    files.push_back(std::string(name) + ": " + (Exists(path) ? ReadBytes(path) : "(none)"));
  }
  return files;
}

}  // namespace kvn::test
