// Asking for memory without an exception. Where memory is so short that a
// large block cannot be had, the exception of the failed allocation may not
// be had either, and throwing it would abort the program; the library asks
// first, and reports a refusal as a status.
#pragma once

#include <cstddef>
#include <new>

namespace briskout::archive {

// Whether a block of `bytes` can be had now.
inline bool CanAllocate(std::size_t bytes) {
  void* probe = ::operator new(bytes, std::nothrow);
  ::operator delete(probe);
  return probe != nullptr;
}

}  // namespace briskout::archive
