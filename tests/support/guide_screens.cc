// guide-screens: the editor's screens that README.md and sysedit(1) show,
// taken from the built sysedit on the sample game through the terminal
// emulator, never typed by hand. Each screen is printed as the README holds
// it: a marker line naming it, then the screen's rows in a fenced block. The
// guide's test compares the README (the menu) and sysedit(1) (the menu and
// the country's screen, each hyphen written \-) with this output; after a
// change to a screen, paste the new rows into them.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/editor_run.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace {

struct Step {
  const char* typed;    // a line typed, Enter added
  const char* awaited;  // what the editor writes once it has taken it
};

struct Screen {
  const char* name;
  std::vector<Step> steps;  // after the menu has come up
};

const Screen kScreens[] = {
    {"menu", {}},
    {"country", {{"b", "Country number? "}, {"1", "Edit which? "}}},
};

// The rows of `screen` on a fresh copy of the sample game; empty when the
// editor did not get there.
std::vector<std::string> Capture(const Screen& screen) {
  kvn::test::TempDir dir;
  if (kvn::sample::WriteSampleGame() != 0) return {};
  kvn::test::EditorRun run;
  if (!run.started() || !run.AwaitMenu()) return {};
  for (const Step& step : screen.steps) {
    run.Line(step.typed);
    if (!run.Await(step.awaited)) return {};
  }
  run.screen().Settle();
  return run.Rows();
}

}  // namespace

int main() {
  for (const Screen& screen : kScreens) {
    const std::vector<std::string> rows = Capture(screen);
    if (rows.empty()) {
      std::fprintf(stderr, "guide-screens: the editor did not show the %s screen\n", screen.name);
      return 1;
    }
    std::printf("<!-- screen: %s -->\n```text\n", screen.name);
    for (const std::string& row : rows) std::printf("%s\n", row.c_str());
    std::printf("```\n\n");
  }
  return 0;
}
