// The user and group that own a file, for writing one file on behalf of
// the owner of another.
//
// A name that one user wrote into a file (the log's name, in the game's
// configuration) must not let a program that runs with more rights change
// what that user could not: a file written for a FileOwner is emptied only
// when the owner may write it, and made only in a folder where the owner
// may add names. A program that runs as the owner itself is not held back.
#pragma once

#include <cstdint>

namespace kvn {

struct FileOwner {
  uint32_t uid = 0;
  uint32_t gid = 0;
};

}  // namespace kvn
