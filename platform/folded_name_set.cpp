// The set of a directory's names as DOS compares them: an open-addressing
// hash table over one block of names.
#include "platform/folded_name_set.h"

#include <cstring>

namespace briskout::platform {

namespace {

constexpr std::size_t kFirstTableSize = 16;  // a power of two, as every size is

// FNV-1a over the folded bytes, so that names the same to DOS hash alike.
std::size_t FoldedHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(FoldDosCase(c));
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

bool SameDosName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldDosCase(a[i]) != FoldDosCase(b[i])) return false;
  }
  return true;
}

std::string_view FoldedNameSet::NameIn(std::uint32_t slot) const {
  const char* name = names_.data() + (slot - 1);
  return {name, std::strlen(name)};
}

// Linear probing: the table is never more than half full, so a free slot
// ends every search.
std::size_t FoldedNameSet::SlotFor(std::string_view name) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = FoldedHash(name) & mask;
  while (slots_[i] != 0 && !SameDosName(NameIn(slots_[i]), name)) i = (i + 1) & mask;
  return i;
}

void FoldedNameSet::Grow() {
  std::vector<std::uint32_t> old(slots_.empty() ? kFirstTableSize : slots_.size() * 2, 0);
  old.swap(slots_);
  for (std::uint32_t slot : old) {
    if (slot != 0) slots_[SlotFor(NameIn(slot))] = slot;
  }
}

void FoldedNameSet::Add(std::string_view name) {
  if (2 * (count_ + 1) > slots_.size()) Grow();
  const std::size_t i = SlotFor(name);
  if (slots_[i] != 0 && NameIn(slots_[i]) <= name) return;
  // A name that comes first replaces its variant, whose bytes stay unused.
  if (slots_[i] == 0) ++count_;
  slots_[i] = static_cast<std::uint32_t>(names_.size() + 1);
  names_.append(name);
  names_.push_back('\0');
}

std::string_view FoldedNameSet::Find(std::string_view name) const {
  if (slots_.empty()) return {};
  const std::uint32_t slot = slots_[SlotFor(name)];
  return slot == 0 ? std::string_view() : NameIn(slot);
}

std::size_t FoldedNameSet::Bytes() const {
  return names_.capacity() + slots_.capacity() * sizeof(std::uint32_t);
}

}  // namespace briskout::platform
