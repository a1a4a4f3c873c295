/*
 * Keeps decoded cycles within a byte limit and lets threads share the work of decoding. A thread
 * claims a key by adding a pending slot under the lock, decodes with the lock released, then calls
 * Settle to publish the bytes or remove the slot. Pending slots are not in the LRU list, so
 * eviction meets only decoded ones.
 */
#include "qxf/mount_cache.h"

namespace briskout::qxf {

void CycleCache::Settle(Key key, const CycleBytes& bytes) {
  const auto settling = slots_.find(key);
  const bool waited = settling != slots_.end() && settling->second.waiting != 0;
  if (!bytes || bytes->capacity() > capacity_) {
    slots_.erase(key);
  } else {
    Slot& slot = slots_[key];
    slot.bytes = bytes;
    slot.pending = false;
    slot.waiting = 0;
    lru_.push_front(key);
    slot.used = lru_.begin();
    held_ += bytes->capacity();
    // The new cycle is at the front and fits by itself, so the loop stops before reaching it.
    // Readers of an evicted cycle keep its bytes through their shared pointer.
    while (held_ > capacity_) {
      const Key oldest = lru_.back();
      lru_.pop_back();
      const auto gone = slots_.find(oldest);
      held_ -= gone->second.bytes->capacity();
      slots_.erase(gone);
    }
  }
  if (waited) settled_.notify_all();
}

CycleBytes CycleCache::Get(Key key, const std::function<CycleBytes()>& decode) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto found = slots_.find(key);
    if (found == slots_.end()) break;
    if (!found->second.pending) {
      lru_.splice(lru_.begin(), lru_, found->second.used);
      return found->second.bytes;
    }
    // Decoded by another thread; gone again when that failed.
    // Counted until it settles, however often the thread wakes before.
    ++found->second.waiting;
    // The slot may be gone after waking, so it is looked up afresh; if it is, this thread decodes.
    settled_.wait(lock);
  }
  slots_[key].pending = true;
  lock.unlock();
  CycleBytes bytes;
  try {
    bytes = decode();
  } catch (...) {
    lock.lock();
    // Without this the slot would stay pending and its waiters would never wake.
    Settle(key, nullptr);
    throw;
  }
  lock.lock();
  Settle(key, bytes);
  return bytes;
}

void CycleCache::Prefetch(Key key, const std::function<CycleBytes()>& decode) {
  {
    const std::lock_guard lock(mutex_);
    if (slots_.contains(key)) return;
    slots_[key].pending = true;
  }
  CycleBytes bytes;
  try {
    bytes = decode();
  } catch (...) {
    bytes = nullptr;
  }
  const std::lock_guard lock(mutex_);
  Settle(key, bytes);
}

bool CycleCache::Has(Key key) {
  const std::lock_guard lock(mutex_);
  return slots_.contains(key);
}

std::uint64_t CycleCache::HeldBytes() {
  const std::lock_guard lock(mutex_);
  return held_;
}

}  // namespace briskout::qxf
