// The decoded cycles of a mount's LZW members, bounded in bytes (the room
// each takes, in whole pages): the least recently used go first. A cycle is decoded once however
// many threads ask for it at the same time: the first one decodes it, the others wait for its
// bytes. A cycle larger than the whole cache is handed to its reader and not kept.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace briskout::qxf {

// Bytes that a decoder fills whole: not set to zero before.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
};
using CycleVector = std::vector<std::uint8_t, UnsetAllocator<std::uint8_t>>;
using CycleBytes = std::shared_ptr<const CycleVector>;

class CycleCache {
 public:
  // Names one cycle of one member.
  using Key = std::uint64_t;
  static Key KeyOf(std::uint32_t member, std::uint32_t cycle) {
    return (std::uint64_t{member} << 32) | cycle;
  }

  explicit CycleCache(std::uint64_t capacity) : capacity_(capacity) {}

  // The cycle's bytes, from the cache or from `decode` (which runs outside
  // the cache's lock); null when decoding failed.
  CycleBytes Get(Key key, const std::function<CycleBytes()>& decode);
  // For decoding ahead: decodes the cycle with `decode` unless it is held or
  // being decoded already.
  void Prefetch(Key key, const std::function<CycleBytes()>& decode);
  // Whether the cycle is held or being decoded.
  bool Has(Key key);

  std::uint64_t HeldBytes();

 private:
  struct Slot {
    CycleBytes bytes;
    bool pending = true;
    std::uint32_t waiting = 0;      // threads that wait for it to be decoded
    std::list<Key>::iterator used;  // its place in `lru_` once decoded
  };

  // With the lock held: the decoded bytes go in (or the slot, when they
  // failed or are too large), and whoever waits for them is woken (no one
  // else: most cycles are decoded ahead, with no one waiting).
  void Settle(Key key, const CycleBytes& bytes);

  std::mutex mutex_;
  std::condition_variable settled_;
  std::uint64_t capacity_;
  std::uint64_t held_ = 0;
  std::unordered_map<Key, Slot> slots_;
  std::list<Key> lru_;  // most recently used first
};

}  // namespace briskout::qxf
