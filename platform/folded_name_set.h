// A set of file names as DOS compares them: names that differ only in the
// case of a-z are one name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_case.h"

namespace briskout::platform {

// Whether two names are the same name to DOS.
bool SameDosName(std::string_view a, std::string_view b);

// Of the names that are the same name to DOS, the set keeps the first in
// byte order, the one that a lookup takes. The names lie one after the
// other in one block, with a hash table of their offsets, so that a
// directory of ten thousand names costs a few hundred KiB.
class FoldedNameSet {
 public:
  // Adds `name`, which holds no NUL, unless a name that is the same to DOS
  // and comes first in byte order is in already. Offsets are 32 bits: the
  // caller keeps Bytes() far below 4 GiB.
  void Add(std::string_view name);
  // The name kept for `name`; empty when there is none.
  std::string_view Find(std::string_view name) const;
  // The memory that the set holds, in bytes.
  std::size_t Bytes() const;

 private:
  // The slot holding the name kept for `name`, or the empty slot where it
  // would go.
  std::size_t SlotFor(std::string_view name) const;
  std::string_view NameIn(std::uint32_t slot) const;
  // Doubles the table and places every name again.
  void Grow();

  std::string names_;                 // every name added, each ended by a NUL
  std::vector<std::uint32_t> slots_;  // 0: empty; else 1 + a name's offset in names_
  std::size_t count_ = 0;             // slots in use
};

}  // namespace briskout::platform
