/*
 * Keeps a small fixed table of holders with their callbacks; registering fills a slot, and the
 * final hand-over empties the table as it calls them.
 */
#include "common/files/held_writes.h"

namespace kvn {
namespace {

struct Holder {
  void* holder = nullptr;
  HandOverWrites hand_over = nullptr;
};

// The daily run holds one file's writes at a time.
constexpr int kMostHolders = 4;
Holder holders[kMostHolders];

}  // namespace

bool RegisterHeldWrites(void* holder, HandOverWrites hand_over) {
  Holder* free = nullptr;
  for (Holder& h : holders) {
    // A holder already listed gets its own slot again, even when an empty one came earlier, so it
    // never occupies two.
    if (h.holder == holder) free = &h;
    if (h.holder == nullptr && free == nullptr) free = &h;
  }
  if (free == nullptr) return false;
  *free = {holder, hand_over};
  return true;
}

void UnregisterHeldWrites(void* holder) {
  for (Holder& h : holders) {
    if (h.holder == holder) h = {};
  }
}

void HandOverHeldWrites() {
  for (Holder& h : holders) {
    const Holder held = h;
    h = {};
    if (held.holder != nullptr) held.hand_over(held.holder);
  }
}

}  // namespace kvn
