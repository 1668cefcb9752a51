// Runs part of a test in a child process (a fork, nothing executed), as a
// program runs in a process of its own: the console's end, std::exit, ends
// the child as it ends a program, at any depth, inside a destructor too,
// and nothing the child changes in memory reaches the test process. The
// test process starts no thread, so the fork is sound (ThreadSanitizer
// checks the unit tests so). What the test looks at afterwards comes back
// when the child ends, whichever way it ends by itself:
//  - how it ended (ChildEnd);
//  - every HandedBack object (hand_back.h) that lived when the child
//    started, as the child left it: the screen model's device, the
//    failing file system with the calls it saw, ProgramValue<T>;
//  - every GoogleTest failure raised in the child, raised again in the test
//    process at the same file and line (fatal ones as fatal), so that none
//    is lost. A child that throws fails the test as well.
// A child ended by a signal, or ended without handing anything back (by
// _exit), fails the test, and so does one that has not ended by the
// deadline, which is then killed. The child dies with the test process.
#pragma once

#include <functional>

namespace kvn::test {

struct ChildEnd {
  bool returned = false;  // `body` returned
  int exit_code = -1;     // what the process ended with; 0 when `body` returned
  int signal = 0;         // the signal that ended it; 0 when none did
};

inline constexpr int kChildDeadlineSeconds = 120;

ChildEnd RunInChild(const std::function<void()>& body,
                    int deadline_seconds = kChildDeadlineSeconds);

}  // namespace kvn::test
