// The editor's message listing on a terminal, against cat of the same text.
//
// Both run on a pseudo-terminal read by a terminal emulator (libvterm,
// through the tests' PtyScreen), so both pay for the same emulator. The
// editor is started in the game's folder and waits at its menu; the timing
// runs from the moment "E" and Enter are typed until "END OF LIST" has
// reached the emulator. The bytes it wrote in that time are kept in a file,
// and cat shows that file on a terminal with output processing off (as the
// editor sets it), timed from the Enter that lets it start until the last
// byte has reached the emulator. Each editor run then takes a key at
// "END OF LIST" and X at the menu, and ends.
#pragma once

#include <cstddef>
#include <string>

#include "bench/figures.h"

namespace kvn::bench {

struct ListingTimes {
  Samples editor;
  Samples cat;
  size_t bytes = 0;      // the listing's text
  bool complete = true;  // every run reached its end
};

// `folder` holds the game; `text_file` receives the listing's text.
ListingTimes MeasureListing(const std::string& sysedit, const std::string& folder,
                            const std::string& text_file, int runs);

}  // namespace kvn::bench
