// What a test finds again after a child process has run part of it
// (child_process.h). An object that derives from HandedBack and lives when
// the child starts is written out by the child as it ends, and read back
// into the test process's object of the same identity: the test sees it as
// the child left it. The screen model's device, the failing file system
// and ProgramValue<T>, a value the program computed, are such objects.
//
// An object's state is written by SaveState and read back by LoadState in
// the same order, through StateOut and StateIn, which know trivially
// copyable values, std::string and vectors and deques of those.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kvn::test {

template <typename T>
struct IsStateSequence : std::false_type {};
template <typename U, typename A>
struct IsStateSequence<std::vector<U, A>> : std::true_type {};
template <typename U, typename A>
struct IsStateSequence<std::deque<U, A>> : std::true_type {};

class StateOut {
 public:
  template <typename T>
  void Put(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
      Put(static_cast<uint64_t>(value.size()));
      bytes_.append(value);
    } else if constexpr (IsStateSequence<T>::value) {
      Put(static_cast<uint64_t>(value.size()));
      for (const auto& element : value) Put(element);
    } else {
      static_assert(std::is_trivially_copyable_v<T>, "a value handed back is copied byte for byte");
      bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class StateIn {
 public:
  explicit StateIn(std::string_view bytes) : rest_(bytes) {}

  template <typename T>
  void Take(T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
      uint64_t size = 0;
      Take(size);
      if (!Has(size)) return;
      value.assign(rest_.data(), static_cast<size_t>(size));
      rest_.remove_prefix(static_cast<size_t>(size));
    } else if constexpr (IsStateSequence<T>::value) {
      uint64_t size = 0;
      Take(size);
      // Each element takes one byte at least: a damaged count cannot make
      // the sequence grow without end.
      if (!Has(size)) return;
      value.clear();
      for (uint64_t i = 0; i < size && ok_; ++i) {
        typename T::value_type element{};
        Take(element);
        value.push_back(std::move(element));
      }
    } else {
      static_assert(std::is_trivially_copyable_v<T>, "a value handed back is copied byte for byte");
      if (!Has(sizeof value)) return;
      std::memcpy(&value, rest_.data(), sizeof value);
      rest_.remove_prefix(sizeof value);
    }
  }
  // False once a Take found fewer bytes than it needed (it then changed
  // nothing).
  bool ok() const { return ok_; }
  bool AtEnd() const { return rest_.empty(); }

 private:
  bool Has(uint64_t count) {
    if (ok_ && count <= rest_.size()) return true;
    ok_ = false;
    return false;
  }

  std::string_view rest_;
  bool ok_ = true;
};

class HandedBack {
 public:
  HandedBack();
  // A copy is an object of its own, handed back on its own.
  HandedBack(const HandedBack&);
  HandedBack& operator=(const HandedBack&) { return *this; }
  virtual ~HandedBack();

  virtual void SaveState(StateOut& out) const = 0;
  virtual void LoadState(StateIn& in) = 0;

 private:
  uint64_t id_;
};

// The identities of the objects that live now.
std::vector<uint64_t> LiveHandedBack();
// The states of those of `ids` that still live, each with its identity.
std::string SaveHandedBack(const std::vector<uint64_t>& ids);
// Reads what SaveHandedBack wrote into the objects of the same identities
// (one that no longer lives is passed over); false when the bytes are
// damaged.
bool LoadHandedBack(std::string_view bytes);

// A value the program computes, for the test to look at afterwards: made
// before the child starts, set in it, read once the child has ended. T is
// a trivially copyable type, a std::string, or a vector or deque of them.
template <typename T>
class ProgramValue final : public HandedBack {
 public:
  ProgramValue() : value_() {}
  explicit ProgramValue(T initial) : value_(std::move(initial)) {}

  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

  void SaveState(StateOut& out) const override { out.Put(value_); }
  void LoadState(StateIn& in) override { in.Take(value_); }

 private:
  T value_;
};

}  // namespace kvn::test
