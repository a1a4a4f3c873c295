/*
 * Each path has a fixed-size slot in an open-addressed hash table, and a heap beside it holds the
 * path's text and a chain of links to the archives it came from. Both lie in a RecordStore, which
 * works by byte offset, so its callers need not know whether the bytes are in memory or in a
 * temporary file. Meet adds or updates a slot, Before asks about one without changing it, and
 * ForEachDiffering walks the whole table. A value of 0 marks an empty slot and the end of a chain.
 */
#include "qxf/shared_names.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>

namespace briskout::qxf {

namespace {

constexpr std::size_t kHeldBytes = 256 * 1024;
// A Slot takes 72 bytes where the integers align naturally, so 2048 slots (147,456 bytes) stay in
// memory and a table of 4096 (294,912 bytes) goes to the file.
constexpr std::uint64_t kFirstSlots = 1024;

std::uint64_t KeyOf(const std::string& path) {
  // FNV-1a; 0 marks an empty slot.
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : path) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  // A path that hashes to 0 shares key 1 with others, which does no harm because Find compares the
  // paths too.
  return hash == 0 ? 1 : hash;
}

// One archive a name came from, chained to the one before.
struct Link {
  std::uint64_t before = 0;  // where the one before lies, plus 1; 0: none
  std::uint64_t archive = 0;
};

}  // namespace

// --- RecordStore. ---

RecordStore::~RecordStore() {
  if (file_ != nullptr) std::fclose(file_);
}

bool RecordStore::MoveToFile() {
  if (file_ != nullptr) return true;
  // Exactly 256 KiB still stays in memory. A refusal is remembered, so tmpfile is not tried again
  // at every later write.
  if (fileRefused_ || size_ <= kHeldBytes) return false;
  file_ = std::tmpfile();
  fileRefused_ = file_ == nullptr;
  if (file_ == nullptr) return false;
  // The descriptor is used directly and each call names its offset, so no stream buffer or file
  // position has to be kept in step.
  const int fd = fileno(file_);
  std::size_t done = 0;
  while (done < held_.size()) {
    const ssize_t put =
        pwrite(fd, held_.data() + done, held_.size() - done, static_cast<off_t>(done));
    if (put <= 0) {
      // What cannot go to the file stays in memory.
      std::fclose(file_);
      file_ = nullptr;
      fileRefused_ = true;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  // Given up only once all of it is in the file; the swap releases the memory, which clear() need
  // not do.
  std::string().swap(held_);
  return true;
}

void RecordStore::Read(std::uint64_t at, void* bytes, std::size_t count) const {
  if (file_ == nullptr) {
    // The range must lie within the bytes held.
    std::memcpy(bytes, held_.data() + at, count);
    return;
  }
  auto* to = static_cast<char*>(bytes);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got =
        pread(fileno(file_), to + done, count - done, static_cast<off_t>(at + done));
    if (got <= 0) {
      // A record that cannot be read back reads as none.
      std::memset(to + done, 0, count - done);
      return;
    }
    done += static_cast<std::size_t>(got);
  }
}

void RecordStore::Write(std::uint64_t at, const void* bytes, std::size_t count) {
  // Raised first because MoveToFile judges by size_: a write that ends past the limit moves the
  // older bytes out, then goes to the file itself.
  size_ = std::max<std::uint64_t>(size_, at + count);
  if (!MoveToFile()) {
    if (held_.size() < size_) held_.resize(size_);
    std::memcpy(held_.data() + at, bytes, count);
    return;
  }
  const auto* from = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put =
        pwrite(fileno(file_), from + done, count - done, static_cast<off_t>(at + done));
    if (put <= 0) return;  // read back as none
    done += static_cast<std::size_t>(put);
  }
}

void RecordStore::Extend(std::uint64_t size) {
  if (size <= size_) return;
  size_ = size;
  if (!MoveToFile()) {
    held_.resize(size_);
  } else if (ftruncate(fileno(file_), static_cast<off_t>(size_)) != 0) {
    // Bytes that are not there read as 0 all the same.
  }
}

std::uint64_t RecordStore::Append(const void* bytes, std::size_t count) {
  const std::uint64_t at = size_;
  Write(at, bytes, count);
  return at;
}

// --- SharedNames. ---

struct SharedNames::Slot {
  std::uint64_t key = 0;  // 0: empty
  std::uint64_t pathAt = 0;
  std::uint64_t pathLength = 0;
  std::uint64_t firstHash = 0;
  std::uint64_t lastLink = 0;  // where the chain of archives ends
  std::uint64_t firstArchive = 0;
  std::uint64_t lastArchive = 0;
  std::uint64_t holder = 0;
  std::uint32_t lastStamp = 0;  // date << 16 | time
  std::uint32_t differ = 0;
};

// An empty slot is all 0.
SharedNames::SharedNames() : capacity_(kFirstSlots), slots_(std::make_unique<RecordStore>()) {
  slots_->Extend(capacity_ * sizeof(Slot));
}

std::string SharedNames::PathOf(const Slot& slot) const {
  std::string path(slot.pathLength, '\0');
  heap_.Read(slot.pathAt, path.data(), path.size());
  return path;
}

std::uint64_t SharedNames::Find(const std::string& path, Slot& slot) const {
  const std::uint64_t key = KeyOf(path);
  // Linear probing: with 1024 slots, a key of 2050 starts at slot 2 and tries 3, 4 and so on,
  // wrapping from 1023 to 0. The search ends because Meet keeps at least half the slots empty.
  for (std::uint64_t at = key & (capacity_ - 1);; at = (at + 1) & (capacity_ - 1)) {
    slots_->Read(at * sizeof(Slot), &slot, sizeof slot);
    if (slot.key == 0) {
      // All but the key is cleared, so lastLink == 0 tells the caller that the name is new.
      slot = {};
      slot.key = key;
      return at;
    }
    // PathOf reads the heap, so it comes last, after the cheap comparisons.
    if (slot.key == key && slot.pathLength == path.size() && PathOf(slot) == path) return at;
  }
}

std::optional<SharedNames::Met> SharedNames::Before(const std::string& path,
                                                    std::size_t archive) const {
  Slot slot;
  Find(path, slot);
  // The archives come in order: all of a name's members came from this
  // one when its first did.
  if (slot.lastLink == 0) return std::nullopt;
  // If a name came from archives 0 and 1, asking for 1 gives the last member met, even when that
  // one is from 1 itself.
  if (slot.firstArchive == archive) return std::nullopt;
  return Met{static_cast<std::size_t>(slot.lastArchive),
             {static_cast<std::uint16_t>(slot.lastStamp >> 16),
              static_cast<std::uint16_t>(slot.lastStamp & 0xffff)}};
}

void SharedNames::Meet(const std::string& path, const Source& source, bool holds) {
  // Done before Find, since growing moves the slots and would make its index stale. At 1024 slots
  // this happens once 512 are used.
  if (2 * (used_ + 1) > capacity_) Grow();
  Slot slot;
  const std::uint64_t at = Find(path, slot);
  const bool first = slot.lastLink == 0;
  if (first) {
    slot.pathAt = heap_.Append(path.data(), path.size());
    slot.pathLength = path.size();
    slot.firstHash = source.hash;
    slot.firstArchive = source.archive;
    ++used_;
  } else if (source.hash != slot.firstHash) {
    // Comparing with the first hash is enough: if two members differ, at least one of them differs
    // from the first.
    slot.differ = 1;
  }
  const Link link{slot.lastLink, source.archive};
  // Stored plus 1, so that a link at offset 0 is not taken for the end of the chain.
  slot.lastLink = heap_.Append(&link, sizeof link) + 1;
  slot.lastArchive = source.archive;
  slot.lastStamp = static_cast<std::uint32_t>(source.stamp.date) << 16 | source.stamp.time;
  // A later member that did not end up in the file leaves the earlier holder in place.
  if (holds || first) slot.holder = source.archive;
  slots_->Write(at * sizeof(Slot), &slot, sizeof slot);
}

void SharedNames::EachSlot(const std::function<void(const Slot&)>& take) const {
  constexpr std::uint64_t kSlotsRead = 1024;
  std::vector<Slot> slots(kSlotsRead);
  for (std::uint64_t first = 0; first < capacity_; first += kSlotsRead) {
    const std::uint64_t count = std::min(kSlotsRead, capacity_ - first);
    slots_->Read(first * sizeof(Slot), slots.data(), count * sizeof(Slot));
    for (std::uint64_t i = 0; i < count; ++i) {
      if (slots[i].key != 0) take(slots[i]);
    }
  }
}

// Twice the slots, each name put where its key leads in the new table.
void SharedNames::Grow() {
  auto grown = std::make_unique<RecordStore>();
  const std::uint64_t capacity = capacity_ * 2;
  grown->Extend(capacity * sizeof(Slot));
  EachSlot([&](const Slot& slot) {
    // The names are distinct already, so the first empty slot will do and no path is compared.
    for (std::uint64_t at = slot.key & (capacity - 1);; at = (at + 1) & (capacity - 1)) {
      Slot there;
      grown->Read(at * sizeof(Slot), &there, sizeof there);
      if (there.key != 0) continue;
      grown->Write(at * sizeof(Slot), &slot, sizeof slot);
      break;
    }
  });
  // Replaced together, and only now, because EachSlot was still walking the old table by the old
  // capacity.
  slots_ = std::move(grown);
  capacity_ = capacity;
}

void SharedNames::ForEachDiffering(
    const std::function<void(const std::string&, const std::vector<std::size_t>&, std::size_t)>&
        take) const {
  struct Differing {
    std::string path;
    std::vector<std::size_t> archives;
    std::size_t holder;
  };
  std::vector<Differing> differing;
  EachSlot([&](const Slot& slot) {
    if (slot.differ == 0) return;
    Differing name{PathOf(slot), {}, static_cast<std::size_t>(slot.holder)};
    // The chain runs from the newest link to the oldest, hence the reversal below. An archive that
    // gave several members of this name appears once for each.
    for (std::uint64_t at = slot.lastLink; at != 0;) {
      Link link;
      heap_.Read(at - 1, &link, sizeof link);
      name.archives.push_back(static_cast<std::size_t>(link.archive));
      at = link.before;
    }
    std::reverse(name.archives.begin(), name.archives.end());
    differing.push_back(std::move(name));
  });
  // The table lies in hash order, so the names are gathered and sorted before the first is
  // reported.
  std::sort(differing.begin(), differing.end(),
            [](const Differing& a, const Differing& b) { return a.path < b.path; });
  for (const Differing& name : differing) take(name.path, name.archives, name.holder);
}

}  // namespace briskout::qxf
