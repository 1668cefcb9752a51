/*
 * Keeps a process-wide list of live HandedBack objects, each under a number from a counter that
 * only rises. Numbers taken before a child starts name the same objects in child and parent, so
 * state saved by one can be loaded by the other. Each record carries its own length, so loading
 * can step over an object that is gone.
 */
#include "tests/support/hand_back.h"

#include <algorithm>

namespace kvn::test {
namespace {

struct Live {
  uint64_t id;
  HandedBack* object;
};

// Made on first use, so that an object of static storage may register too.
std::vector<Live>& Registry() {
  // Never deleted, so objects destroyed at program exit can still take themselves off it.
  static auto* live = new std::vector<Live>();
  return *live;
}

uint64_t next_id = 1;

HandedBack* Find(uint64_t id) {
  for (const Live& entry : Registry()) {
    if (entry.id == id) return entry.object;
  }
  return nullptr;
}

}  // namespace

HandedBack::HandedBack() : id_(next_id++) { Registry().push_back({id_, this}); }

// Delegating draws a fresh number; with a copied one, either destructor would erase both entries.
HandedBack::HandedBack(const HandedBack&) : HandedBack() {}

HandedBack::~HandedBack() {
  std::vector<Live>& live = Registry();
  live.erase(std::remove_if(live.begin(), live.end(), [&](const Live& e) { return e.id == id_; }),
             live.end());
}

std::vector<uint64_t> LiveHandedBack() {
  std::vector<uint64_t> ids;
  for (const Live& entry : Registry()) ids.push_back(entry.id);
  return ids;
}

std::string SaveHandedBack(const std::vector<uint64_t>& ids) {
  StateOut out;
  for (const uint64_t id : ids) {
    const HandedBack* object = Find(id);
    if (object == nullptr) continue;
    StateOut state;
    object->SaveState(state);
    out.Put(id);
    out.Put(state.bytes());
  }
  return out.bytes();
}

bool LoadHandedBack(std::string_view bytes) {
  StateIn in(bytes);
  while (!in.AtEnd()) {
    uint64_t id = 0;
    std::string state;
    in.Take(id);
    in.Take(state);
    if (!in.ok()) return false;
    HandedBack* object = Find(id);
    if (object == nullptr) continue;
    StateIn object_in(state);
    object->LoadState(object_in);
    // Leftover bytes count as damage too; objects loaded before this one keep their new state.
    if (!object_in.ok() || !object_in.AtEnd()) return false;
  }
  return true;
}

}  // namespace kvn::test
